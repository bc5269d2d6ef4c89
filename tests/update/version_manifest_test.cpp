// The version file, version numbers, manifests and the paths a package may name.
#include "UpdateTestSupport.h"
#include "base/NimbrelleError.h"
#include "base/Platform.h"
#include "update/UpdateManifest.h"
#include "update/UpdateVersion.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QLocale>

namespace {

TEST(VersionFile, PiecesAreCutAtBarsAndLineBreaksBeforeTheEndMark) {
  struct Case {
    const char* body;
    const char* version;
    const char* url;
    QStringList whatNew;
  };
  const Case cases[] = {
      {"1.22\r\nhttp://h/p.zip\r\n新增公式\r\n修正错误@@@@", "1.22", "http://h/p.zip", {"新增公式", "修正错误"}},
      {"1.22|http://h/p.zip|新增公式|修正错误@@@@", "1.22", "http://h/p.zip", {"新增公式", "修正错误"}},
      {" 1.3 | http://h/p.zip |  缩进保留 @@@@<html>不要</html>", "1.3", "http://h/p.zip", {"  缩进保留 "}},
      {"1.22|http://h/p.zip@@@@|还有@@@@", "1.22", "http://h/p.zip", {}},
      {"1.22|\"http://h/a|b.zip\"|\"说\"\"明\"@@@@", "1.22", "http://h/a|b.zip", {"说\"明"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const UpdateVersionInfo info = UpdateVersion::ParseVersionFile(QByteArray(c.body));
    EXPECT_EQ(info.version, QString::fromUtf8(c.version));
    EXPECT_EQ(info.packageUrl, QString::fromUtf8(c.url));
    EXPECT_EQ(info.whatNew, c.whatNew);
  }
  EXPECT_EQ(UpdateVersion::ParseVersionFile("1.22|u|a|b@@@@").whatNewText(), QStringLiteral("a\r\nb\r\n"));
}

TEST(VersionFile, WithoutEndMarkOrWithOnePieceIsAnError) {
  for (const char* body : {"1.22|http://h/p.zip", "1.22@@@@", "@@@@", "", "<html>404</html>"}) {
    SCOPED_TRACE(body);
    EXPECT_THROW(UpdateVersion::ParseVersionFile(QByteArray(body)), NimbrelleError);
  }
}

TEST(VersionNumbers, CompareAsDecimalsWhateverTheLocale) {
  // A decimal-comma locale must not change the result.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  struct Case {
    const char* latest;
    bool newer;
  };
  const Case cases[] = {{"1.21", false}, {"1.2", false}, {"1.210", false}, {"01.21", false}, {"1.3", true},
                        {"1.22", true},  {"2", true},    {"1.205", false}, {"10.0", true},   {"0.99", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latest);
    EXPECT_EQ(UpdateVersion::IsNewer(QString::fromUtf8(c.latest), QStringLiteral("1.21")), c.newer);
  }
  for (const char* bad : {"1,22", "", "1.", ".5", "v1.22", "1.2.3", "-1", "1e3", "１.２２"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(UpdateVersion::IsNewer(QString::fromUtf8(bad), QStringLiteral("1.21")), NimbrelleError);
  }
  QLocale::setDefault(before);
}

TEST(Manifest, ReadsGbkOrMarkedTextAndPassesOverBlankLines) {
  const QStringList expected{QStringLiteral("nimbrelle-1.22"), QStringLiteral("res\\山西-孝义.png"),
                             QStringLiteral("update.ini")};
  const QString text = QStringLiteral("nimbrelle-1.22\r\n\r\n  res\\山西-孝义.png \r\n \t\r\nupdate.ini");
  Platform::CodePageEncoder gbk(Platform::kGbk);
  QStringEncoder utf16(QStringEncoder::Utf16LE);
  EXPECT_EQ(UpdateManifest::Read(gbk.encode(text)), expected);
  EXPECT_EQ(UpdateManifest::Read("\xEF\xBB\xBF" + text.toUtf8()), expected);
  EXPECT_EQ(UpdateManifest::Read(QByteArray("\xFF\xFE") + QByteArray(utf16.encode(text))), expected);
  EXPECT_EQ(UpdateManifest::Read(gbk.encode(QStringLiteral("a\nb\n"))), (QStringList{"a", "b"}));
  EXPECT_THROW(UpdateManifest::Read("res\\\x81 .png"), NimbrelleError);  // neither GBK nor marked
}

TEST(Manifest, EmbeddedOneListsThisVersionInGbkWithCrLfAndNoFinalBreak) {
  QFile resource(QStringLiteral(":/UpdateINI"));
  ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
  const QByteArray bytes = resource.readAll();
  EXPECT_FALSE(bytes.endsWith('\n'));
  EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
  const QStringList lines = UpdateManifest::Embedded();
  ASSERT_GE(lines.size(), 4);
#ifdef Q_OS_WIN
  EXPECT_EQ(lines.first(), QStringLiteral("Nimbrelle Ver1.21.exe"));
#else
  EXPECT_EQ(lines.first(), QStringLiteral("nimbrelle-1.21"));
#endif
  EXPECT_EQ(lines.at(1), QStringLiteral("软件说明书.pdf"));
  EXPECT_EQ(lines.at(lines.size() - 2), QStringLiteral("更新日志.txt"));
  EXPECT_EQ(lines.last(), QStringLiteral("update.ini"));
  for (const QString& line : lines.mid(2, lines.size() - 4))
    EXPECT_TRUE(line.startsWith(QStringLiteral("res\\"))) << line.toStdString();
  EXPECT_EQ(UpdateManifest::Write(lines), bytes);
}

TEST(ConfinedPath, KeepsPathsInsideTheProgramFolder) {
  const std::pair<const char*, const char*> good[] = {{"update.ini", "update.ini"},
                                                      {"res\\北京.png", "res/北京.png"},
                                                      {"res/a b/c'd\".png", "res/a b/c'd\".png"},
                                                      {"..a", "..a"}};
  for (const auto& [in, out] : good)
    EXPECT_EQ(UpdateManifest::ConfinedPath(QString::fromUtf8(in)), QString::fromUtf8(out));
  for (const char* bad :
       {"../x", "..\\x", "res/../../x", "res\\..\\..\\x", "/etc/x", "\\x", "\\\\server\\share\\x", "C:\\x", "C:x",
        "c:/x", "res//x", "./x", "res/.", "..", "...", "x. ", "a:stream", "a\nb", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(UpdateManifest::ConfinedPath(QString::fromUtf8(bad)), NimbrelleError);
  }
}

}  // namespace
