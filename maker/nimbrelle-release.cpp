// nimbrelle-release: the maker's tool for publishing a version.
//
//   nimbrelle-release --keygen DIR
//       writes DIR/update.key (secret: keep it away from the repository) and
//       DIR/update.pub (the public key for the build setting
//       NIMBRELLE_UPDATE_PUBLIC_KEY).
//   nimbrelle-release --key FILE --from TREE --version 1.22 --url BASE --out DIR [--notes FILE]
//       writes DIR/nimbrelle-1.22.zip (every file of TREE and an "update.ini"
//       listing them), its signed statement DIR/nimbrelle-1.22.zip.statement
//       (version, size and SHA-512 of the package: what the program checks),
//       the plain signature of the package DIR/nimbrelle-1.22.zip.sig (what
//       programs up to 1.21 check) and the version file DIR/update.php naming
//       BASE/nimbrelle-1.22.zip.
#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateManifest.h"
#include "update/UpdatePackage.h"
#include "update/UpdateSignature.h"
#include "update/UpdateStatement.h"
#include "update/UpdateVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <algorithm>

namespace {
const char kUsage[] =
    "usage: nimbrelle-release --keygen DIR\n"
    "       nimbrelle-release --key FILE --from TREE --version VERSION --url BASE --out DIR [--notes FILE]\n";

QString option(QStringList& args, const QString& name) {
  const qsizetype at = args.indexOf(name);
  if (at < 0 || at + 1 >= args.size()) return QString();
  const QString value = args.at(at + 1);
  args.remove(at, 2);
  return value;
}

void writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions = {}) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw NimbrelleError(
        QStringLiteral("无法写出“%1”：%2").arg(QDir::toNativeSeparators(path), FileErrorText(file, FileAccess::Write)));
  if (permissions) QFile::setPermissions(path, permissions);
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw NimbrelleError(
        QStringLiteral("无法读取“%1”：%2").arg(QDir::toNativeSeparators(path), FileErrorText(file, FileAccess::Read)));
  return file.readAll();
}

int keygen(const QString& dir, QTextStream& out) {
  const QString keyPath = dir + QStringLiteral("/update.key");
  if (QFileInfo::exists(keyPath))
    throw NimbrelleError(QStringLiteral("“%1”已经存在，不会覆盖").arg(QDir::toNativeSeparators(keyPath)));
  QDir().mkpath(dir);
  const UpdateSignature::KeyPair pair = UpdateSignature::Generate();
  writeFile(keyPath, pair.secretKey.toHex() + '\n', QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  writeFile(dir + QStringLiteral("/update.pub"), pair.publicKey.toHex() + '\n');
  out << pair.publicKey.toHex() << '\n';
  return 0;
}

QByteArray readSecretKey(const QString& path) {
  const QByteArray bytes = readFile(path);
  if (bytes.size() == UpdateSignature::kSecretKeyBytes) return bytes;
  const QByteArray hex = bytes.trimmed();
  const QByteArray key = QByteArray::fromHex(hex);
  if (hex.size() != 2 * UpdateSignature::kSecretKeyBytes || key.toHex() != hex.toLower())
    throw NimbrelleError(QStringLiteral("“%1”不是签名私钥").arg(QDir::toNativeSeparators(path)));
  return key;
}

// The what-is-new lines as pieces of the version file.
QString notePieces(const QString& notesPath) {
  if (notesPath.isEmpty()) return QString();
  QString text = QString::fromUtf8(readFile(notesPath));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  while (text.endsWith(u'\n')) text.chop(1);
  QStringList pieces;
  for (QString line : text.split(u'\n')) {
    if (line.contains(u'|') || line.contains(QStringLiteral("@@@@")) || line.contains(u'\r'))
      throw NimbrelleError(QStringLiteral("更新说明的一行不能含有“|”或“@@@@”：%1").arg(line));
    if (line.startsWith(u'"')) line = u'"' + line.replace(u'"', QStringLiteral("\"\"")) + u'"';
    pieces << line;
  }
  return pieces.isEmpty() ? QString() : QStringLiteral("|") + pieces.join(QStringLiteral("\r\n"));
}

int release(QStringList& args, QTextStream& out, QTextStream& err) {
  const QString keyPath = option(args, QStringLiteral("--key"));
  const QString tree = option(args, QStringLiteral("--from"));
  const QString version = option(args, QStringLiteral("--version"));
  QString base = option(args, QStringLiteral("--url"));
  const QString outDir = option(args, QStringLiteral("--out"));
  const QString notes = option(args, QStringLiteral("--notes"));
  if (keyPath.isEmpty() || tree.isEmpty() || version.isEmpty() || base.isEmpty() || outDir.isEmpty() ||
      !args.isEmpty()) {
    err << kUsage;
    return 2;
  }
  UpdateVersion::Compare(version, version);   // refuses what is not a version number
  const QString whatNew = notePieces(notes);  // before anything is written
  while (base.endsWith(u'/')) base.chop(1);
  const QByteArray secretKey = readSecretKey(keyPath);
  const QDir root(tree);
  if (!root.exists()) throw NimbrelleError(QStringLiteral("没有找到文件夹“%1”").arg(QDir::toNativeSeparators(tree)));

  // Every file of the tree; the manifest is written anew, and what an
  // earlier update left behind is not part of a version.
  const QString manifestName = QLatin1String(UpdateManifest::kFileName);
  std::vector<UpdatePackage::NewEntry> entries;
  QStringList lines;
  QDirIterator it(root.absolutePath(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  QStringList paths;
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info = it.fileInfo();
    const QString relative = root.relativeFilePath(path);
    if (info.isSymLink() || (!info.isFile() && !info.isDir()))
      throw NimbrelleError(QStringLiteral("“%1”不是普通文件，不能放进升级包").arg(relative));
    if (info.isFile()) paths << relative;
  }
  std::sort(paths.begin(), paths.end());
  // The version's program file heads the manifest, as in the program's own.
  std::stable_partition(paths.begin(), paths.end(), [&](const QString& relative) {
    return relative == QStringLiteral("nimbrelle-") + version ||
           relative == QStringLiteral("Nimbrelle Ver%1.exe").arg(version);
  });
  bool hasProgram = false;  // the program refuses a package without its version's program file
  for (const QString& relative : paths) {
    if (relative == manifestName || relative == QStringLiteral("update.sh") ||
        relative == QStringLiteral("update.bat") || relative == QStringLiteral("update.log") ||
        relative.startsWith(QStringLiteral("update/")) || relative.startsWith(QStringLiteral("update.old/")))
      continue;
    const QString confined = UpdateManifest::ConfinedPath(relative);
    UpdatePackage::NewEntry entry;
    entry.name = confined;
    entry.sourceFile = root.absoluteFilePath(relative);
    entry.unixMode = QFileInfo(entry.sourceFile).isExecutable() ? 0100755 : 0100644;
    entries.push_back(entry);
    QString line = confined;
    lines << line.replace(u'/', u'\\');
    // Either platform's: the maker publishes the Windows edition from Linux too.
    for (const bool windows : {false, true}) {
      const QString programVersion = UpdateInstaller::ProgramFileVersion(confined, windows);
      if (!programVersion.isEmpty() && UpdateVersion::Compare(programVersion, version) == 0) hasProgram = true;
    }
  }
  if (!hasProgram)
    throw NimbrelleError(QStringLiteral("“%1”中没有 %2 版的程序文件 nimbrelle-%2（或 Nimbrelle Ver%2.exe）")
                             .arg(QDir::toNativeSeparators(tree), version));
  lines << manifestName;
  UpdatePackage::NewEntry manifest;
  manifest.name = manifestName;
  manifest.data = UpdateManifest::Write(lines);
  entries.push_back(manifest);

  QDir().mkpath(outDir);
  const QString packageName = QStringLiteral("nimbrelle-%1.zip").arg(version);
  const QString packagePath = QDir(outDir).absoluteFilePath(packageName);
  const QString partial = packagePath + QStringLiteral(".part");
  UpdatePackage::Create(partial, entries);
  UpdatePackage check(partial);  // what the program will accept
  QFile::remove(packagePath);
  if (!QFile::rename(partial, packagePath))
    throw NimbrelleError(QStringLiteral("无法写出“%1”").arg(QDir::toNativeSeparators(packagePath)));
  const QString statementPath = packagePath + QLatin1String(UpdateStatement::kSuffix);
  writeFile(statementPath, UpdateStatement::Write(packagePath, version, secretKey));
  // Programs up to 1.21 know only the plain signature of the whole package.
  writeFile(packagePath + QStringLiteral(".sig"), UpdateSignature::Sign(readFile(packagePath), secretKey));
  const QString versionFile = version + u'|' + base + u'/' + packageName + whatNew + QStringLiteral("@@@@");
  writeFile(QDir(outDir).absoluteFilePath(QStringLiteral("update.php")), versionFile.toUtf8());
  out << packagePath << '\n'
      << statementPath << '\n'
      << packagePath << ".sig\n"
      << QDir(outDir).absoluteFilePath(QStringLiteral("update.php")) << '\n';
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTextStream out(stdout);
  QTextStream err(stderr);
  QStringList args = app.arguments().mid(1);
  try {
    if (args.size() == 2 && args.at(0) == QStringLiteral("--keygen")) return keygen(args.at(1), out);
    if (args.isEmpty() || args.contains(QStringLiteral("--help"))) {
      (args.isEmpty() ? err : out) << kUsage;
      return args.isEmpty() ? 2 : 0;
    }
    return release(args, out, err);
  } catch (const NimbrelleError& e) {
    err << "出错：" << e.message() << '\n';
    return 1;
  }
}
