#include "session/AppStart.h"
#include "support/TestSupport.h"
#include "update/AboutInfo.h"
#include "update/HelpLinks.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace TestSupport;

namespace {

struct ManualCase {
  const char* what;
  std::vector<const char*> files;  // created empty; a trailing "/" makes a folder
  const char* expected;            // file name that "帮助" opens, or "" for none
};

TEST(UserManual, FindsTheFirstMatchingFileOfTheProgramFolderOnly) {
  const std::vector<ManualCase> cases = {
      {"exact name", {"软件说明书.pdf", "readme.txt"}, "软件说明书.pdf"},
      {"more text before the extension", {"软件说明书(Ver1.21).pdf"}, "软件说明书(Ver1.21).pdf"},
      {"letter case of the extension", {"软件说明书.PDF"}, "软件说明书.PDF"},
      {"first in name order", {"软件说明书2.pdf", "软件说明书1.pdf"}, "软件说明书1.pdf"},
      {"sub-folder ignored", {"doc/软件说明书.pdf"}, ""},
      {"folder with the name ignored", {"软件说明书.pdf/"}, ""},
      {"other documents", {"说明书.pdf", "软件说明书.pdf.txt", "x软件说明书.pdf"}, ""},
      {"empty folder", {}, ""},
  };
  for (const ManualCase& c : cases) {
    QTemporaryDir dir;
    for (const char* name : c.files) {
      const QString path = dir.path() + u'/' + QString::fromUtf8(name);
      if (path.endsWith(u'/'))
        QDir().mkpath(path);
      else
        WriteFile(path, "%PDF-1.4\n");
    }
    std::vector<QUrl> opened;
    const bool handed = HelpLinks::OpenUserManual(dir.path() + u'/', [&](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    const QString expected = QString::fromUtf8(c.expected);
    if (expected.isEmpty()) {
      EXPECT_FALSE(handed) << c.what;
      EXPECT_TRUE(opened.empty()) << c.what;
    } else {
      ASSERT_EQ(opened.size(), 1u) << c.what;
      EXPECT_TRUE(handed) << c.what;
      EXPECT_EQ(opened[0], QUrl::fromLocalFile(dir.path() + u'/' + expected)) << c.what;
    }
  }
}

TEST(UserManual, AReaderThatFailsIsNotReported) {
  QTemporaryDir dir;
  WriteFile(dir.path() + QStringLiteral("/软件说明书.pdf"), "%PDF-1.4\n");
  EXPECT_TRUE(HelpLinks::OpenUserManual(dir.path(), [](const QUrl&) { return false; }));
}

TEST(WebAddress, OnlyHttpAndHttpsAddressesAreOpened) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"https://qm.qq.com/cgi-bin/qm/qr?k=abc&idkey=0123abcd", true},
      {"http://nimbrelle.example.com/", true},
      {"  https://nimbrelle.example.com  ", true},
      {"", false},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"nimbrelle.example.com", false},
  };
  for (const auto& [address, opens] : cases) {
    std::vector<QUrl> opened;
    const bool handed = HelpLinks::OpenWebAddress(QString::fromUtf8(address), [&](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    EXPECT_EQ(handed, opens) << address;
    EXPECT_EQ(opened.size(), opens ? 1u : 0u) << address;
  }
}

TEST(AboutTexts, VersionCountAndDateLines) {
  const AboutTexts t = AboutInfo::Make(QStringLiteral("1.21"), QStringLiteral("290"), QStringLiteral("2026-12-15"),
                                       QStringLiteral("/opt/app/"), QStringLiteral("/opt/app/自定义暴雨强度公式.txt"));
  EXPECT_EQ(t.Version, QStringLiteral("版本：Ver1.21"));
  EXPECT_EQ(t.FormulaNum, QStringLiteral("公式总数：290"));
  EXPECT_EQ(t.LastUpdateDate, QStringLiteral("最后更新：2026-12-15"));
  EXPECT_TRUE(t.CustomFileNote.isEmpty()) << "a portable copy keeps the file beside the program";

  const AboutTexts system = AboutInfo::Make(
      QStringLiteral("1.21"), QStringLiteral("290"), QStringLiteral("x"), QStringLiteral("/opt/nimbrelle/"),
      QStringLiteral("/home/u/.local/share/quillot/Nimbrelle/自定义暴雨强度公式.txt"));
  EXPECT_TRUE(
      system.CustomFileNote.contains(QDir::toNativeSeparators(QStringLiteral(".local/share/quillot/Nimbrelle"))));
}

TEST(CustomFormulaPlace, BesideAWritableProgramElseInTheUserDataFolder) {
  QTemporaryDir program;
  QTemporaryDir data;
  const QString userData = data.path() + QStringLiteral("/quillot/Nimbrelle/");
  EXPECT_EQ(AppStart::ChooseCustomFormulaFilePath(program.path(), userData),
            program.path() + QStringLiteral("/自定义暴雨强度公式.txt"));
  EXPECT_FALSE(QFileInfo::exists(userData)) << "a portable copy creates nothing in the user's folder";

  // A folder that does not exist holds nothing to read; it stays the place.
  EXPECT_EQ(AppStart::ChooseCustomFormulaFilePath(program.path() + QStringLiteral("/none"), userData),
            program.path() + QStringLiteral("/none/自定义暴雨强度公式.txt"));

  // A system install: the program folder cannot be written.
  QFile::setPermissions(program.path(), QFile::ReadOwner | QFile::ExeOwner);
  const bool stillWritable = AppStart::FolderWritable(program.path());
  if (!stillWritable) {
    EXPECT_EQ(AppStart::ChooseCustomFormulaFilePath(program.path(), userData),
              userData + QStringLiteral("自定义暴雨强度公式.txt"));
    EXPECT_TRUE(QFileInfo(userData).isDir()) << "the user data folder is made so that saving works";
  }
  QFile::setPermissions(program.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  if (stillWritable) GTEST_SKIP() << "running with rights that write into any folder";
}

}  // namespace
