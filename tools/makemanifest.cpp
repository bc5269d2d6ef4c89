// Writes the manifest of this version: the files it installs, one path per
// line relative to the program folder, "\" between folder names, GBK, lines
// ended by CR LF and no break after the last one. The file is rewritten only
// when its content changes, so the program is not rebuilt for nothing.
//
// usage: makemanifest OUT PROGRAM-FILE-NAME [PICTURE-FOLDER]
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringEncoder>
#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: makemanifest OUT PROGRAM-FILE-NAME [PICTURE-FOLDER]\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QStringList lines{QString::fromLocal8Bit(argv[2]), QStringLiteral("软件说明书.pdf")};
  if (argc > 3) {
    QDir pictures(QString::fromLocal8Bit(argv[3]));
    const QStringList names = pictures.entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) lines << QStringLiteral("res\\") + name;
  }
  lines << QStringLiteral("更新日志.txt") << QStringLiteral("update.ini");

  QStringEncoder gbk("GBK");
  const QByteArray bytes = gbk.encode(lines.join(QStringLiteral("\r\n")));
  if (!gbk.isValid() || gbk.hasError()) {
    std::fprintf(stderr, "makemanifest: a file name cannot be written in GBK\n");
    return 1;
  }
  QFile existing(out);
  if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) return 0;
  existing.close();
  QSaveFile file(out);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    std::fprintf(stderr, "makemanifest: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
