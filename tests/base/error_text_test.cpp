// The system's failures in the program's words: never Qt's or the C
// library's English, and never "Unknown error".
#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "base/Platform.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <new>
#include <stdexcept>

namespace {

bool HasEnglish(const QString& text) {
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
  QString withoutNames = text;
  withoutNames.remove(QRegularExpression(QStringLiteral("“[^”]*”")));  // a path it names
  return withoutNames.contains(word);
}

TEST(FileErrorText, TellsWhyAFileCouldNotBeReadOrWritten) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/a folder");
  QDir().mkpath(folder);
  struct Case {
    const char* what;
    std::function<QString()> failure;
    const char* reason;  // part of the text
  };
  const Case cases[] = {
      {"write into a missing folder",
       [&] {
         QSaveFile f(dir.path() + QStringLiteral("/missing/out.csv"));
         EXPECT_FALSE(f.open(QIODevice::WriteOnly));
         return FileErrorText(f, FileAccess::Write);
       },
       "不存在"},
      {"write onto a folder",
       [&] {
         QSaveFile f(folder);
         EXPECT_FALSE(f.open(QIODevice::WriteOnly));
         return FileErrorText(f, FileAccess::Write);
       },
       "这是一个文件夹"},
      {"read a missing file",
       [&] {
         QFile f(folder + QStringLiteral("/none.txt"));
         EXPECT_FALSE(f.open(QIODevice::ReadOnly));
         return FileErrorText(f, FileAccess::Read);
       },
       "文件不存在"},
      {"a write that stopped short without a reason (a disk that filled up)",
       [&] {
         QSaveFile f(folder + QStringLiteral("/x.txt"));
         return FileErrorText(f, FileAccess::Write);
       },
       "磁盘空间不足"},
  };
  for (const Case& c : cases) {
    const QString text = c.failure();
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.reason))) << c.what << ": " << text.toStdString();
    EXPECT_FALSE(HasEnglish(text)) << c.what << ": " << text.toStdString();
  }
}

TEST(FileErrorText, AFullDiskSaysSo) {
  if (!QFileInfo::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full here";
  QFile full(QStringLiteral("/dev/full"));
  ASSERT_TRUE(full.open(QIODevice::WriteOnly));
  full.write("formula lines");
  EXPECT_FALSE(full.flush());
  EXPECT_EQ(FileErrorText(full, FileAccess::Write), QStringLiteral("磁盘空间不足"));
}

TEST(SystemErrorText, CommonCausesInChinese) {
  const struct {
    std::errc code;
    const char* text;
  } cases[] = {
      {std::errc::permission_denied, "没有权限"},
      {std::errc::no_such_file_or_directory, "文件不存在"},
      {std::errc::no_space_on_device, "磁盘空间不足"},
      {std::errc::read_only_file_system, "只读"},
      {std::errc::text_file_busy, "正被其他程序使用"},
      {std::errc::directory_not_empty, "同名的文件夹"},
      {std::errc::not_a_directory, "挡住"},
  };
  for (const auto& c : cases) {
    const QString text = SystemErrorText(std::make_error_code(c.code));
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.text))) << text.toStdString();
    EXPECT_FALSE(HasEnglish(text)) << text.toStdString();
  }
  EXPECT_FALSE(HasEnglish(SystemErrorText(std::make_error_code(std::errc::protocol_error))));
}

TEST(ExceptionText, OwnMessagesStayOthersAreToldInChinese) {
  EXPECT_EQ(ExceptionText(NimbrelleError(QStringLiteral("无法识别的数值!"))), QStringLiteral("无法识别的数值!"));
  EXPECT_EQ(ExceptionText(std::bad_alloc()), QStringLiteral("内存不足，操作没有完成"));
  const QString internal = ExceptionText(std::out_of_range("vector::_M_range_check: __n (which is 3)"));
  EXPECT_FALSE(HasEnglish(internal)) << internal.toStdString();
}

}  // namespace
