#pragma once
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QString>
#include <QStringList>
#include <functional>

// The area pictures: a city's districts from data/maps/<city>.txt, the
// districts a formula entry covers from data/maps/areas.csv, the entry's area
// texts from data/storm.csv, drawn as one map per entry.

struct District {
  QString name;
  QPointF label;           // lon, lat where the name goes
  QList<QPolygonF> rings;  // lon, lat; outer rings and holes alike
};

struct CityMap {
  QString name;
  QString source;  // the boundary data's credit, shown on the picture
  QList<District> districts;
};

// Throws std::runtime_error naming the file and line on a malformed file.
CityMap ReadCityMap(const QString& path);

struct AreaEntry {
  QString province;
  QString city;
  QString map;
  QStringList full;     // "*" alone: every district
  QStringList partial;  // drawn hatched
  QString note;         // what the hatch stands for
};

QList<AreaEntry> ReadAreaTable(const QString& path);

// The distinct area texts of every (province, city) of storm.csv, in the order
// of the entries' `prior`; key "province\tcity".
QMap<QString, QStringList> ReadAreaTexts(const QString& stormCsv);
QString EntryKey(const QString& province, const QString& city);

// The index of the district called `name` (or, failing that, whose name
// without its last character 区/县/市 is the same), or -1.
int FindDistrict(const CityMap& map, const QString& name);

enum class Cover { None, Full, Partial };
// The cover of every district; names the map does not have go to `unknown`.
QList<Cover> Coverage(const CityMap& map, const AreaEntry& entry, QStringList* unknown = nullptr);

// The picture's file name: "<province>-<city>.png".
QString AreaPictureFileName(const AreaEntry& entry);

struct AreaPicture {
  QImage image;
  std::function<QPointF(QPointF lonLat)> project;  // lon, lat to picture pixels
};

// Colours of the picture, for the legend and for checks.
extern const QColor kAreaFill;
extern const QColor kAreaOther;
extern const QColor kAreaPartial;  // under the hatch

AreaPicture RenderAreaPicture(const CityMap& map, const AreaEntry& entry, const QStringList& areaTexts);
