#include "session/AppStart.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "base/Platform.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace AppStart {

QString BuildSettingsFilePath(const QString& appDataDir) {
  return Platform::WithTrailingSeparator(appDataDir) + QStringLiteral("quillot/Nimbrelle/options.ini");
}

void CreateSettingsFolder(const QString& settingsFilePath) {
  QDir().mkpath(QFileInfo(settingsFilePath).absolutePath());
}

QString CustomFormulaFilePath(const QString& appDir) {
  return Platform::WithTrailingSeparator(appDir) + QStringLiteral("自定义暴雨强度公式.txt");
}

QString UserDataDir() { return Platform::UserDataDir() + QStringLiteral("quillot/Nimbrelle/"); }

bool FolderWritable(const QString& dir) {
  QTemporaryFile probe(Platform::WithTrailingSeparator(dir) + QStringLiteral(".write-test-XXXXXX"));
  return probe.open();
}

QString ChooseCustomFormulaFilePath(const QString& appDir, const QString& userDataDir) {
  // A folder that does not exist holds no file to read; it stays the place.
  if (!QFileInfo(appDir).isDir() || FolderWritable(appDir)) return CustomFormulaFilePath(appDir);
  QDir().mkpath(userDataDir);
  return CustomFormulaFilePath(userDataDir);
}

namespace {
bool copyTree(const QString& from, const QString& to) {
  QDir source(from);
  if (!source.exists()) return false;
  QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString target = to + u'/' + source.relativeFilePath(path);
    const QFileInfo info = it.fileInfo();
    if (info.isDir()) {
      if (!QDir().mkpath(target)) return false;
    } else {
      QDir().mkpath(QFileInfo(target).absolutePath());
      if (!QFile::copy(path, target)) return false;
    }
  }
  return true;
}
}  // namespace

void SeedAreaPictureFolder(const QString& appDir) {
  const QString dir = Platform::WithTrailingSeparator(appDir);
  const QString res = dir + QStringLiteral("res");
  if (QFileInfo::exists(res)) return;
  if (!QDir().mkpath(res)) return;
  if (!copyTree(dir + QStringLiteral("update/res"), res)) return;
  QDir(dir + QStringLiteral("update")).removeRecursively();
}

QByteArray EmbeddedDatabase() {
  QFile resource(QStringLiteral(":/STORM"));
  if (!resource.open(QIODevice::ReadOnly)) return QByteArray();
  return resource.readAll();
}

QString DatabasePassword() {
  QFile resource(QStringLiteral(":/STORM.key"));
  if (!resource.open(QIODevice::ReadOnly)) return QString();
  return QString::fromLatin1(resource.readAll().trimmed());
}

QString WriteWorkingDatabase() {
  const QString path = Platform::CreateTempFile(QStringLiteral("tmp"));
  QFile file(path);
  const QByteArray bytes = EmbeddedDatabase();
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    const QString reason = FileErrorText(file, FileAccess::Write);
    file.close();
    QFile::remove(path);
    throw NimbrelleError(
        QStringLiteral("无法写出数据库的工作副本“%1”：%2").arg(QDir::toNativeSeparators(path), reason));
  }
  return path;
}

AppPaths PreparePaths(const QString& appDir, const QString& appDataDir) {
  AppPaths paths;
  paths.SettingsFilePath = BuildSettingsFilePath(appDataDir);
  CreateSettingsFolder(paths.SettingsFilePath);
  paths.AppDir = Platform::WithTrailingSeparator(appDir);
  SeedAreaPictureFolder(paths.AppDir);
  paths.CustomFormulaFilePath = ChooseCustomFormulaFilePath(paths.AppDir);
  return paths;
}

}  // namespace AppStart
