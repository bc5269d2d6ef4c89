#include "AreaMap.h"
#include "browse/AreaPicture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <stdexcept>

namespace {

QString dataPath(const QString& name) { return QStringLiteral(NIMBRELLE_SOURCE_DIR "/data/") + name; }

const QList<AreaEntry>& entries() {
  static const QList<AreaEntry> table = ReadAreaTable(dataPath("maps/areas.csv"));
  return table;
}

const AreaEntry& entry(const QString& province, const QString& city) {
  for (const AreaEntry& e : entries())
    if (e.province == province && e.city == city) return e;
  throw std::runtime_error("no entry");
}

CityMap cityMap(const QString& name) { return ReadCityMap(dataPath(QStringLiteral("maps/%1.txt").arg(name))); }

bool near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= tolerance;
}

bool insideDistrict(const District& d, QPointF lonLat) {
  int crossings = 0;
  for (const QPolygonF& ring : d.rings)
    if (ring.containsPoint(lonLat, Qt::OddEvenFill)) ++crossings;
  return crossings % 2 == 1;
}

// Shares of the district's inner pixels (away from its edges) in the full
// fill colour, in the colour of districts not covered, in the ground of the
// hatch and in any blue.
struct Shares {
  double fill = 0, other = 0, bluish = 0, partial = 0;
  int samples = 0;
};

Shares sharesInside(const AreaPicture& picture, const District& d) {
  QRectF bounds;
  for (const QPolygonF& ring : d.rings) bounds = bounds.united(ring.boundingRect());
  Shares s;
  int fill = 0, other = 0, bluish = 0, partial = 0;
  constexpr int kSteps = 60;
  for (int i = 1; i < kSteps; ++i)
    for (int j = 1; j < kSteps; ++j) {
      const QPointF ll(bounds.left() + bounds.width() * i / kSteps, bounds.top() + bounds.height() * j / kSteps);
      // Away from the edges (borders, outline): 4 pixels round it are inside too.
      const double m = 4.0 / (picture.project(ll + QPointF(1, 0)).x() - picture.project(ll).x());
      if (!insideDistrict(d, ll) || !insideDistrict(d, ll + QPointF(m, m)) || !insideDistrict(d, ll - QPointF(m, m)) ||
          !insideDistrict(d, ll + QPointF(m, -m)) || !insideDistrict(d, ll + QPointF(-m, m)))
        continue;
      const QPoint px = picture.project(ll).toPoint();
      const QColor c = picture.image.pixelColor(px);
      // Names (dark text on a white halo) are not the district's colour.
      if (near(c, Qt::white, 24) || c.lightness() < 110) continue;
      ++s.samples;
      if (near(c, kAreaFill, 40)) ++fill;
      if (near(c, kAreaOther, 10)) ++other;
      if (c.blue() - c.red() > 40) ++bluish;
      if (near(c, kAreaPartial, 12)) ++partial;
    }
  if (s.samples) {
    s.fill = double(fill) / s.samples;
    s.other = double(other) / s.samples;
    s.bluish = double(bluish) / s.samples;
    s.partial = double(partial) / s.samples;
  }
  return s;
}

}  // namespace

TEST(AreaMaps, EveryCityOfTheDatabaseHasAPictureOfKnownDistricts) {
  const QMap<QString, QStringList> texts = ReadAreaTexts(dataPath("storm.csv"));
  QSet<QString> inTable;
  QMap<QString, CityMap> maps;
  for (const AreaEntry& e : entries()) {
    const QString key = EntryKey(e.province, e.city);
    EXPECT_FALSE(inTable.contains(key)) << "twice: " << key.toStdString();
    inTable.insert(key);
    EXPECT_TRUE(texts.contains(key)) << "not in the formula data: " << key.toStdString();
    EXPECT_TRUE(IsSafePictureName(e.province) && IsSafePictureName(e.province + u'-' + e.city)) << key.toStdString();
    if (!maps.contains(e.map)) maps.insert(e.map, cityMap(e.map));
    QStringList unknown;
    Coverage(maps[e.map], e, &unknown);
    EXPECT_TRUE(unknown.isEmpty()) << key.toStdString() << ": " << unknown.join(' ').toStdString();
    if (!e.partial.isEmpty()) {
      EXPECT_FALSE(e.note.isEmpty()) << "a hatch the legend does not explain: " << key.toStdString();
    }
  }
  for (auto it = texts.begin(); it != texts.end(); ++it)
    EXPECT_TRUE(inTable.contains(it.key())) << "no picture for " << it.key().toStdString();
}

TEST(AreaMaps, AZonedCityColoursTheDistrictsItsAreaNames) {
  const struct {
    const char* province;
    const char* city;
    const char* district;
    Cover expected;
  } rows[] = {
      {"广东", "深圳西部流域", "宝安区", Cover::Full},
      {"广东", "深圳西部流域", "龙华区", Cover::Full},
      {"广东", "深圳西部流域", "龙岗区", Cover::Partial},
      {"广东", "深圳西部流域", "福田区", Cover::None},
      {"广东", "深圳东部流域", "盐田区", Cover::Full},
      {"广东", "深圳东部流域", "宝安区", Cover::None},
      {"广东", "广州黄埔区", "黄埔区", Cover::Full},
      {"广东", "广州", "白云区", Cover::Partial},
      {"广东", "广州", "花都区", Cover::None},
      {"广东", "广州番禺区", "南沙区", Cover::Full},
      {"北京", "北京I区", "门头沟区", Cover::Partial},
      {"北京", "北京I区", "朝阳区", Cover::None},
      {"天津", "天津II区", "滨海新区", Cover::Full},
      {"天津", "天津II区", "武清区", Cover::None},
      {"重庆", "梁平区", "梁平县", Cover::Full},
      {"重庆", "梁平区", "忠县", Cover::None},
      {"四川", "成都第1降雨分区", "邛崃市", Cover::Full},
      {"四川", "成都第1降雨分区", "简阳市", Cover::None},
  };
  QMap<QString, AreaPicture> pictures;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.city) + " " + row.district);
    const AreaEntry& e = entry(QString::fromUtf8(row.province), QString::fromUtf8(row.city));
    const CityMap map = cityMap(e.map);
    if (!pictures.contains(e.city)) pictures.insert(e.city, RenderAreaPicture(map, e, {QStringLiteral("范围")}));
    const int i = FindDistrict(map, QString::fromUtf8(row.district));
    ASSERT_GE(i, 0);
    EXPECT_EQ(Coverage(map, e)[i], row.expected);
    const Shares s = sharesInside(pictures[e.city], map.districts[i]);
    ASSERT_GT(s.samples, 10);
    SCOPED_TRACE(QStringLiteral("fill %1 other %2 hatch ground %3 of %4")
                     .arg(s.fill)
                     .arg(s.other)
                     .arg(s.partial)
                     .arg(s.samples)
                     .toStdString());
    switch (row.expected) {
      // A small district's name covers much of it; what shows is its colour.
      case Cover::Full:
        EXPECT_GT(s.fill, 0.1);
        EXPECT_LT(s.other + s.partial, 0.02);
        break;
      case Cover::None:
        EXPECT_GT(s.other, 0.5);
        EXPECT_LT(s.bluish, 0.02);
        break;
      case Cover::Partial:
        EXPECT_GT(s.partial, 0.3);  // the light ground between the hatch lines
        EXPECT_GT(s.bluish, 0.1);   // and the lines
        EXPECT_LT(s.other, 0.02);
        break;
    }
  }
}

TEST(AreaMaps, ANameTheMapDoesNotHaveIsAnErrorNotAGuess) {
  const CityMap map = cityMap("重庆");
  EXPECT_GE(FindDistrict(map, "武隆区"), 0);  // 武隆县 in the map data
  EXPECT_EQ(FindDistrict(map, "武"), -1);
  EXPECT_EQ(FindDistrict(map, "长宁区"), -1);
  AreaEntry e{"重庆", "测试", "重庆", {"渝中区", "长宁区"}, {}, {}};
  QStringList unknown;
  Coverage(map, e, &unknown);
  EXPECT_EQ(unknown, QStringList{"长宁区"});
  EXPECT_THROW(RenderAreaPicture(map, e, {}), std::runtime_error);
}

TEST(AreaMaps, AMalformedMapFileNamesItsLine) {
  QTemporaryDir dir;
  const QString path = dir.filePath("x.txt");
  TestSupport::WriteFile(path, "# x\nmap x\nsource s\ndistrict a 1.0 2.0\nring 10000,20000 5,5 x,1 -5,-5\n");
  try {
    ReadCityMap(path);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(":5:"), std::string::npos) << e.what();
  }
  TestSupport::WriteFile(path, "map x\nsource s\ndistrict a 1.0 2.0\nring 10000,20000 5,5 0,5 -5,-10\n");
  const CityMap ok = ReadCityMap(path);
  ASSERT_EQ(ok.districts.size(), 1);
  EXPECT_EQ(ok.districts[0].rings[0].last(), QPointF(1.0, 2.0));  // the steps add up
}
