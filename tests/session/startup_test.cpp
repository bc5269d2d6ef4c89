#include "BuildConfig.h"
#include "base/Platform.h"
#include "session/AppStart.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace TestSupport;

namespace {

TEST(Startup, SettingsPathHasExactlyOneSeparatorBeforeQuillot) {
  QTemporaryDir dir;
  for (const QString& appData : {dir.path(), dir.path() + u'/'}) {
    const QString path = AppStart::BuildSettingsFilePath(appData);
    EXPECT_EQ(path, dir.path() + QStringLiteral("/quillot/Nimbrelle/options.ini")) << appData.toStdString();
  }
}

TEST(Startup, SettingsFolderAndParentsAreCreatedWithoutWritingTheFile) {
  QTemporaryDir dir;
  const QString appData = dir.path() + QStringLiteral("/deep/er/");
  const AppPaths paths = AppStart::PreparePaths(dir.path() + QStringLiteral("/prog"), appData);
  EXPECT_TRUE(QFileInfo(appData + QStringLiteral("quillot/Nimbrelle")).isDir());
  EXPECT_FALSE(QFileInfo::exists(paths.SettingsFilePath));
  EXPECT_EQ(paths.CustomFormulaFilePath, dir.path() + QStringLiteral("/prog/自定义暴雨强度公式.txt"));
  EXPECT_TRUE(paths.AppDir.endsWith(u'/'));
}

TEST(Startup, XdgConfigHomeIsTheRoamingFolder) {
#ifndef Q_OS_WIN
  QTemporaryDir dir;
  const QByteArray old = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
  EXPECT_EQ(Platform::RoamingAppDataDir(), dir.path() + u'/');
  qputenv("XDG_CONFIG_HOME", old);
#endif
}

TEST(Startup, SeedingOfThePictureFolder) {
  // res missing, update/res present: copied, update removed.
  {
    QTemporaryDir dir;
    const QString app = dir.path() + u'/';
    WriteFile(app + QStringLiteral("update/res/北京.jpg"), "picture");
    WriteFile(app + QStringLiteral("update/res/sub/广东-广州.png"), "png");
    AppStart::SeedAreaPictureFolder(app);
    EXPECT_EQ(ReadFile(app + QStringLiteral("res/北京.jpg")), QByteArray("picture"));
    EXPECT_EQ(ReadFile(app + QStringLiteral("res/sub/广东-广州.png")), QByteArray("png"));
    EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("update")));
  }
  // res missing, no update folder: an empty res, silently.
  {
    QTemporaryDir dir;
    const QString app = dir.path() + u'/';
    AppStart::SeedAreaPictureFolder(app);
    EXPECT_TRUE(QFileInfo(app + QStringLiteral("res")).isDir());
    EXPECT_TRUE(QDir(app + QStringLiteral("res")).isEmpty());
  }
  // res present: update/res neither copied nor removed.
  {
    QTemporaryDir dir;
    const QString app = dir.path() + u'/';
    WriteFile(app + QStringLiteral("res/old.jpg"), "old");
    WriteFile(app + QStringLiteral("update/res/new.jpg"), "new");
    AppStart::SeedAreaPictureFolder(app);
    EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("res/new.jpg")));
    EXPECT_TRUE(QFileInfo::exists(app + QStringLiteral("update/res/new.jpg")));
  }
}

TEST(Startup, WorkingDatabaseIsAFreshCopyUnderANewName) {
  const QString first = AppStart::WriteWorkingDatabase();
  const QString second = AppStart::WriteWorkingDatabase();
  EXPECT_NE(first, second);
  for (const QString& path : {first, second}) {
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("tmp"))) << path.toStdString();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_EQ(ReadFile(path), AppStart::EmbeddedDatabase());
    QFile::remove(path);
  }
}

TEST(Startup, EmbeddedDatabaseCarriesItsRawKeyAndTheBuildPasswordOpensItToo) {
  // The program opens with the raw key; the password it was derived from
  // reads the same data, so the key belongs to this very file.
  const QString key = AppStart::DatabasePassword();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^x'[0-9A-F]{64}'$")).match(key).hasMatch()) << key.toStdString();
  QStringList counts;
  for (const QString& secret : {key, QString::fromUtf8(NIMBRELLE_DB_PASSWORD_UTF8)}) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tmpstorm"));
    WriteFile(path, AppStart::EmbeddedDatabase());
    FormulaDatabase db;
    db.setConnectionSettings(FormulaDatabase::standardSettings(path, secret));
    ASSERT_NO_THROW(db.open());
    db.query(QStringLiteral("SELECT count(*) FROM storm"));
    counts << db.text(0);
  }
  EXPECT_EQ(counts.first(), counts.last());
  EXPECT_GT(counts.first().toInt(), 0);
}

TEST(Startup, EmbeddedDatabaseOpensWithTheConfiguredPassword) {
  auto f = MakeRealFixture();
  const auto out = f->session->OpenDatabase();
  ASSERT_EQ(out.result, StormSession::OpenResult::Ok) << out.message.toStdString();
  EXPECT_FALSE(f->session->view.provinces.isEmpty());
  EXPECT_GT(f->session->FormulaCount.toInt(), 0);
}

}  // namespace
