// Draws the area pictures: one PNG per city entry of the formula data, named
// "<province>-<city>.png" as the program looks them up in its "res" folder.
//
//   renderarea --data <data folder> --out <picture folder> [--only <province>-<city>]
//
// Reads data/storm.csv (the entries and their area texts), data/maps/areas.csv
// (the districts each entry covers) and data/maps/<map>.txt (the districts'
// boundaries). An entry of storm.csv without a row in areas.csv, or a row
// naming a district its map does not have, is an error: the build stops
// rather than ship a picture that shows the wrong area.

#include "AreaMap.h"

#include <QDir>
#include <QGuiApplication>
#include <QMap>
#include <QSet>
#include <cstdio>
#include <stdexcept>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  auto option = [&args](const char* name) {
    const qsizetype at = args.indexOf(QString::fromLatin1(name));
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
  };
  const QString data = option("--data"), out = option("--out"), only = option("--only");
  if (data.isEmpty() || out.isEmpty()) {
    std::fprintf(stderr, "usage: renderarea --data DIR --out DIR [--only PROVINCE-CITY]\n");
    return 2;
  }
  try {
    const QDir dataDir(data);
    const QMap<QString, QStringList> texts = ReadAreaTexts(dataDir.filePath(QStringLiteral("storm.csv")));
    const QList<AreaEntry> entries = ReadAreaTable(dataDir.filePath(QStringLiteral("maps/areas.csv")));
    QSet<QString> covered;
    for (const AreaEntry& e : entries) covered.insert(EntryKey(e.province, e.city));
    for (auto it = texts.begin(); it != texts.end(); ++it)
      if (!covered.contains(it.key()))
        throw std::runtime_error(QStringLiteral("maps/areas.csv has no row for %1").arg(it.key()).toStdString());

    if (!QDir().mkpath(out)) throw std::runtime_error("cannot create the picture folder");
    QMap<QString, CityMap> maps;
    int written = 0;
    for (const AreaEntry& e : entries) {
      const QString name = AreaPictureFileName(e);
      if (!only.isEmpty() && name != only + QStringLiteral(".png")) continue;
      if (!maps.contains(e.map))
        maps.insert(e.map, ReadCityMap(dataDir.filePath(QStringLiteral("maps/%1.txt").arg(e.map))));
      const AreaPicture picture = RenderAreaPicture(maps.value(e.map), e, texts.value(EntryKey(e.province, e.city)));
      const QString file = QDir(out).filePath(name);
      if (!picture.image.save(file, "PNG")) throw std::runtime_error(("cannot write " + file).toStdString());
      ++written;
    }
    std::printf("%d area pictures in %s\n", written, qPrintable(QDir::toNativeSeparators(out)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "renderarea: %s\n", e.what());
    return 1;
  }
  return 0;
}
