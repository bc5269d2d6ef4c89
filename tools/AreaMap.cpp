#include "AreaMap.h"

#include "CjkFont.h"
#include "CsvReader.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

const QColor kAreaFill(0x3F, 0x7F, 0xBF);
const QColor kAreaOther(0xE9, 0xE9, 0xE6);
const QColor kAreaPartial(0xD2, 0xE3, 0xF3);

namespace {

const QColor kHatch(0x3F, 0x7F, 0xBF);
const QColor kTitle(0x1F, 0x38, 0x64);
const QColor kText(0x33, 0x33, 0x33);
const QColor kInnerBorder(0xFF, 0xFF, 0xFF);
const QColor kOuterBorder(0x5A, 0x5A, 0x5A);
const QColor kMuted(0x70, 0x70, 0x70);

constexpr int kWidth = 600;
constexpr int kHeight = 700;
constexpr int kMargin = 14;

[[noreturn]] void fail(const QString& path, int line, const QString& what) {
  throw std::runtime_error(QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(what).toStdString());
}

QFont font(int pixels, bool bold = false) { return cjkFont(pixels, bold); }

QString stem(const QString& name) {
  if (name.size() > 2 && (name.endsWith(u'区') || name.endsWith(u'县') || name.endsWith(u'市'))) return name.chopped(1);
  return name;
}

// Lines of `text` no wider than `width`, breaking anywhere (Chinese text has
// no spaces to break at), at most `maxLines`; an overlong text ends in "…".
QStringList wrap(const QString& text, const QFontMetrics& fm, int width, int maxLines) {
  QStringList lines;
  QString line;
  static const QString noLineStart = QStringLiteral("、，。；：）」』”！？,.;:)");
  for (const QChar c : text) {
    // A line never starts with a closing mark: it stays on the line before.
    if (fm.horizontalAdvance(line + c) > width && !line.isEmpty() && !noLineStart.contains(c)) {
      lines << line;
      line.clear();
    }
    line += c;
  }
  if (!line.isEmpty()) lines << line;
  if (lines.size() > maxLines) {
    lines = lines.mid(0, maxLines);
    lines.last() = fm.elidedText(lines.last() + QStringLiteral("……"), Qt::ElideRight, width);
  }
  return lines;
}

void haloText(QPainter& p, const QPointF& centre, const QString& text, const QFont& f, const QColor& colour) {
  QPainterPath path;
  const QFontMetricsF fm(f);
  const QPointF origin(centre.x() - fm.horizontalAdvance(text) / 2, centre.y() + (fm.ascent() - fm.descent()) / 2);
  path.addText(origin, f, text);
  p.setPen(QPen(QColor(255, 255, 255, 220), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPath(path);
}

double distanceToEdges(const QPainterPath& path, const QPointF& pt) {
  double best = 1e18;
  for (const QPolygonF& poly : path.toSubpathPolygons()) {
    for (qsizetype i = 0; i + 1 < poly.size(); ++i) {
      const QPointF a = poly[i], b = poly[i + 1], ab = b - a;
      const double len2 = QPointF::dotProduct(ab, ab);
      const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(pt - a, ab) / len2, 0.0, 1.0) : 0.0;
      const QPointF q = a + t * ab - pt;
      best = std::min(best, q.x() * q.x() + q.y() * q.y());
    }
  }
  return std::sqrt(best);
}

// Where a district's name goes: the point inside it farthest from its edges
// (on a grid), unless the published label point is nearly as good.
QPointF labelPoint(const QPainterPath& path, const QPointF& preferred) {
  const QRectF b = path.boundingRect();
  QPointF best = b.center();
  double bestDistance = -1;
  constexpr int kSteps = 16;
  for (int i = 0; i <= kSteps; ++i)
    for (int j = 0; j <= kSteps; ++j) {
      const QPointF pt(b.left() + b.width() * i / kSteps, b.top() + b.height() * j / kSteps);
      if (!path.contains(pt)) continue;
      const double d = distanceToEdges(path, pt);
      if (d > bestDistance) {
        bestDistance = d;
        best = pt;
      }
    }
  if (path.contains(preferred) && distanceToEdges(path, preferred) >= 0.7 * bestDistance) return preferred;
  return best;
}

double niceLength(double km) {
  const double power = std::pow(10.0, std::floor(std::log10(km)));
  for (double step : {5.0, 2.0, 1.0})
    if (step * power <= km) return step * power;
  return power;
}

}  // namespace

CityMap ReadCityMap(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) fail(path, 0, QStringLiteral("cannot be read"));
  QTextStream in(&file);
  in.setEncoding(QStringConverter::Utf8);
  CityMap map;
  int lineNumber = 0;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    ++lineNumber;
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    const QString& kind = words.first();
    if (kind == QLatin1String("map") && words.size() == 2) {
      map.name = words[1];
    } else if (kind == QLatin1String("source") && words.size() >= 2) {
      map.source = line.mid(kind.size()).trimmed();
    } else if (kind == QLatin1String("district") && words.size() == 4) {
      bool okX = false, okY = false;
      District d;
      d.name = words[1];
      d.label = QPointF(words[2].toDouble(&okX), words[3].toDouble(&okY));
      if (!okX || !okY) fail(path, lineNumber, QStringLiteral("bad label point"));
      map.districts << d;
    } else if (kind == QLatin1String("ring") && words.size() >= 4 && !map.districts.isEmpty()) {
      // The first point, then each point's step from the one before, in
      // 1e-4 degree.
      QPolygonF ring;
      long long x = 0, y = 0;
      for (int i = 1; i < words.size(); ++i) {
        const qsizetype comma = words[i].indexOf(u',');
        bool okX = false, okY = false;
        const long long dx = comma > 0 ? words[i].left(comma).toLongLong(&okX) : 0;
        const long long dy = comma > 0 ? words[i].mid(comma + 1).toLongLong(&okY) : 0;
        if (!okX || !okY) fail(path, lineNumber, QStringLiteral("bad point \"%1\"").arg(words[i]));
        x += dx;
        y += dy;
        ring << QPointF(x / 1e4, y / 1e4);
      }
      map.districts.last().rings << ring;
    } else {
      fail(path, lineNumber, QStringLiteral("unknown line"));
    }
  }
  if (map.name.isEmpty() || map.source.isEmpty() || map.districts.isEmpty())
    fail(path, lineNumber, QStringLiteral("no map or no source in the file"));
  for (const District& d : map.districts)
    if (d.rings.isEmpty()) fail(path, lineNumber, QStringLiteral("%1 has no boundary").arg(d.name));
  return map;
}

QList<AreaEntry> ReadAreaTable(const QString& path) {
  const CsvTable table = readCsvFile(path);
  const int cProvince = table.column(QStringLiteral("province")), cCity = table.column(QStringLiteral("city")),
            cMap = table.column(QStringLiteral("map")), cFull = table.column(QStringLiteral("full")),
            cPartial = table.column(QStringLiteral("partial")), cNote = table.column(QStringLiteral("note"));
  if (std::min({cProvince, cCity, cMap, cFull, cPartial, cNote}) < 0) fail(path, 1, QStringLiteral("missing columns"));
  QList<AreaEntry> entries;
  for (int i = 0; i < table.rows.size(); ++i) {
    const QStringList& row = table.rows[i];
    if (row.size() != table.columns.size()) fail(path, table.lineNumbers[i], QStringLiteral("wrong number of fields"));
    AreaEntry e;
    e.province = row[cProvince].trimmed();
    e.city = row[cCity].trimmed();
    e.map = row[cMap].trimmed();
    e.full = row[cFull].split(u' ', Qt::SkipEmptyParts);
    e.partial = row[cPartial].split(u' ', Qt::SkipEmptyParts);
    e.note = row[cNote].trimmed();
    entries << e;
  }
  return entries;
}

QString EntryKey(const QString& province, const QString& city) { return province + u'\t' + city; }

QMap<QString, QStringList> ReadAreaTexts(const QString& stormCsv) {
  const CsvTable table = readCsvFile(stormCsv);
  const int cProvince = table.column(QStringLiteral("province")), cCity = table.column(QStringLiteral("city")),
            cArea = table.column(QStringLiteral("area")), cPrior = table.column(QStringLiteral("prior"));
  if (std::min({cProvince, cCity, cArea, cPrior}) < 0) fail(stormCsv, 1, QStringLiteral("missing columns"));
  QList<QStringList> rows = table.rows;
  std::stable_sort(rows.begin(), rows.end(), [cPrior](const QStringList& a, const QStringList& b) {
    return a[cPrior].toInt() < b[cPrior].toInt();
  });
  QMap<QString, QStringList> texts;
  for (const QStringList& row : rows) {
    QStringList& list = texts[EntryKey(row[cProvince].trimmed(), row[cCity].trimmed())];
    const QString area = row[cArea].trimmed();
    if (!area.isEmpty() && !list.contains(area)) list << area;
  }
  return texts;
}

int FindDistrict(const CityMap& map, const QString& name) {
  for (int i = 0; i < map.districts.size(); ++i)
    if (map.districts[i].name == name) return i;
  for (int i = 0; i < map.districts.size(); ++i)
    if (stem(map.districts[i].name) == stem(name)) return i;
  return -1;
}

QList<Cover> Coverage(const CityMap& map, const AreaEntry& entry, QStringList* unknown) {
  QList<Cover> cover(map.districts.size(), Cover::None);
  const bool whole = entry.full.size() == 1 && entry.full.first() == QLatin1String("*");
  if (whole) cover.fill(Cover::Full);
  auto mark = [&](const QStringList& names, Cover c) {
    for (const QString& name : names) {
      if (name == QLatin1String("*")) continue;
      const int i = FindDistrict(map, name);
      if (i < 0) {
        if (unknown) *unknown << name;
        continue;
      }
      cover[i] = c;
    }
  };
  if (!whole) mark(entry.full, Cover::Full);
  mark(entry.partial, Cover::Partial);
  return cover;
}

QString AreaPictureFileName(const AreaEntry& entry) {
  return entry.province + u'-' + entry.city + QStringLiteral(".png");
}

AreaPicture RenderAreaPicture(const CityMap& map, const AreaEntry& entry, const QStringList& areaTexts) {
  QStringList unknown;
  const QList<Cover> cover = Coverage(map, entry, &unknown);
  if (!unknown.isEmpty())
    throw std::runtime_error(QStringLiteral("%1 %2: the map %3 has no district %4")
                                 .arg(entry.province, entry.city, entry.map, unknown.join(u' '))
                                 .toStdString());
  const bool anyFull = cover.contains(Cover::Full), anyPartial = cover.contains(Cover::Partial);

  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  // Title: the entry, then its area texts.
  const QFont titleFont = font(21, true);
  const QFont areaFont = font(13);
  const QFontMetrics titleFm(titleFont), areaFm(areaFont);
  int y = kMargin;
  p.setPen(kTitle);
  p.setFont(titleFont);
  // 北京I区 under 北京 needs no province before it; 广州 under 广东 does.
  const QString title =
      entry.city.startsWith(entry.province) ? entry.city : entry.province + QStringLiteral(" · ") + entry.city;
  p.drawText(
      QRect(kMargin, y, kWidth - 2 * kMargin, titleFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
      titleFm.elidedText(title + QStringLiteral("  暴雨强度公式适用范围"), Qt::ElideRight, kWidth - 2 * kMargin));
  y += titleFm.height() + 4;
  p.setPen(QPen(kTitle, 1.5));
  p.drawLine(kMargin, y, kWidth - kMargin, y);
  y += 6;
  p.setFont(areaFont);
  p.setPen(kText);
  QStringList areaLines;
  const QStringList texts = areaTexts.isEmpty() ? QStringList{entry.city} : areaTexts;
  for (const QString& text : texts) {
    const QString shown = texts.size() > 1 ? QStringLiteral("· ") + text : text;
    areaLines << wrap(shown, areaFm, kWidth - 2 * kMargin, 4);
  }
  areaLines = areaLines.mid(0, 6);
  for (const QString& line : areaLines) {
    p.drawText(QRect(kMargin, y, kWidth - 2 * kMargin, areaFm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += areaFm.height();
  }
  const int mapTop = y + 10;

  // Legend and source at the foot.
  const QFont legendFont = font(13);
  const QFont sourceFont = font(11);
  const QFontMetrics legendFm(legendFont), sourceFm(sourceFont);
  const int sourceTop = kHeight - kMargin + 4 - sourceFm.height();
  QStringList noteLines;
  if (anyPartial && !entry.note.isEmpty())
    noteLines = wrap(QStringLiteral("斜线：部分适用——") + entry.note, legendFm, kWidth - 2 * kMargin - 22, 2);
  const int legendRow = 20;
  const int legendTop = sourceTop - 6 - legendRow - int(noteLines.size()) * legendFm.height();
  const QRectF mapRect(kMargin + 6, mapTop, kWidth - 2 * kMargin - 12, legendTop - 10 - mapTop);

  // Projection: equirectangular, shrunk east-west by the cosine of the middle
  // latitude, fitted and centred.
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const District& d : map.districts)
    for (const QPolygonF& ring : d.rings)
      for (const QPointF& pt : ring) {
        minX = std::min(minX, pt.x());
        maxX = std::max(maxX, pt.x());
        minY = std::min(minY, pt.y());
        maxY = std::max(maxY, pt.y());
      }
  const double k = std::cos((minY + maxY) / 2 * std::numbers::pi / 180.0);
  const double spanX = std::max(1e-6, (maxX - minX) * k), spanY = std::max(1e-6, maxY - minY);
  const double scale = std::min(mapRect.width() / spanX, mapRect.height() / spanY);
  const double offX = mapRect.left() + (mapRect.width() - spanX * scale) / 2;
  const double offY = mapRect.top() + (mapRect.height() - spanY * scale) / 2;
  auto project = [=](QPointF lonLat) {
    return QPointF(offX + (lonLat.x() - minX) * k * scale, offY + (maxY - lonLat.y()) * scale);
  };

  QList<QPainterPath> paths;
  for (const District& d : map.districts) {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    for (const QPolygonF& ring : d.rings) {
      QPolygonF projected;
      projected.reserve(ring.size());
      for (const QPointF& pt : ring) projected << project(pt);
      path.addPolygon(projected);
      path.closeSubpath();
    }
    paths << path;
  }

  // The city's outline: a wide stroke under everything whose inner half the
  // fills then cover.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kOuterBorder, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (const QPainterPath& path : paths) p.drawPath(path);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < paths.size(); ++i) {
    p.setBrush(cover[i] == Cover::Full ? kAreaFill : cover[i] == Cover::Partial ? kAreaPartial : kAreaOther);
    p.drawPath(paths[i]);
  }
  // Hatch over the districts covered in part.
  for (int i = 0; i < paths.size(); ++i) {
    if (cover[i] != Cover::Partial) continue;
    p.save();
    p.setClipPath(paths[i]);
    p.setPen(QPen(kHatch, 1.3));
    const QRectF b = paths[i].boundingRect();
    for (double x = b.left() - b.height(); x < b.right(); x += 6.0)
      p.drawLine(QPointF(x, b.bottom()), QPointF(x + b.height(), b.top()));
    p.restore();
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kInnerBorder, 1.0));
  for (const QPainterPath& path : paths) p.drawPath(path);

  // Districts too small to see get a ring round them when they are covered.
  for (int i = 0; i < paths.size(); ++i) {
    if (cover[i] == Cover::None) continue;
    const QRectF b = paths[i].boundingRect();
    if (std::max(b.width(), b.height()) >= 14) continue;
    p.setPen(QPen(QColor(0xC0, 0x39, 0x2B), 2.0));
    p.drawEllipse(b.center(), 11, 11);
  }

  // District names: covered districts first, then by size; a name that would
  // overlap one already placed is left out.
  QList<int> order;
  for (int i = 0; i < paths.size(); ++i) order << i;
  auto area = [&](int i) {
    const QRectF b = paths[i].boundingRect();
    return b.width() * b.height();
  };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    if ((cover[a] != Cover::None) != (cover[b] != Cover::None)) return cover[a] != Cover::None;
    return area(a) > area(b);
  });
  // The corners taken by the north arrow and the scale bar.
  QList<QRectF> placed{QRectF(mapRect.right() - 34, mapRect.top(), 34, 50),
                       QRectF(mapRect.left(), mapRect.bottom() - 30, 130, 30)};
  const QFont nameFont = font(12), coveredFont = font(13, true);
  auto free = [&](const QRectF& box) {
    return mapRect.adjusted(-6, -6, 6, 6).contains(box) &&
           std::none_of(placed.begin(), placed.end(), [&](const QRectF& r) { return r.intersects(box); });
  };
  for (int i : order) {
    const District& d = map.districts[i];
    // A district renamed since the map data was made shows the name our
    // entry uses.
    QString name = d.name;
    for (const QStringList* names : {&entry.full, &entry.partial})
      for (const QString& n : *names)
        if (n != d.name && stem(n) == stem(d.name)) name = n;
    const bool covered = cover[i] != Cover::None;
    const QFont& f = covered ? coveredFont : nameFont;
    const QFontMetricsF fm(f);
    const QSizeF textSize(fm.horizontalAdvance(name) + 4, fm.height());
    auto boxAt = [&](QPointF centre) {
      return QRectF(centre - QPointF(textSize.width() / 2, textSize.height() / 2), textSize);
    };
    const QPointF anchor = labelPoint(paths[i], project(d.label));
    const QRectF b = paths[i].boundingRect();
    // A covered district's name goes inside it when it fits there, so that
    // it does not hide the colour of its neighbours.
    const bool fitsInside = !covered || (textSize.width() <= b.width() * 0.9 && textSize.height() <= b.height() * 0.8);
    if (fitsInside && free(boxAt(anchor))) {
      placed << boxAt(anchor);
      haloText(p, anchor, name, f, covered ? kTitle : kMuted);
      continue;
    }
    if (!covered) continue;
    // Otherwise beside it, joined by a leader line: the first free place on
    // rings round the district, away from the middle of the map first.
    const QPointF away = anchor - mapRect.center();
    const double start = std::atan2(away.y(), away.x());
    bool done = false;
    for (double radius : {std::max(b.width(), b.height()) / 2 + 22, std::max(b.width(), b.height()) / 2 + 42, 80.0}) {
      for (int step = 0; step < 16 && !done; ++step) {
        const double angle = start + (step % 2 ? 1 : -1) * ((step + 1) / 2) * std::numbers::pi / 8;
        const QPointF centre =
            anchor + QPointF(std::cos(angle) * (radius + textSize.width() / 3), std::sin(angle) * radius);
        if (!free(boxAt(centre))) continue;
        placed << boxAt(centre);
        p.setPen(QPen(kTitle, 1.0));
        const QRectF box = boxAt(centre);
        const QPointF end(std::clamp(anchor.x(), box.left(), box.right()),
                          std::clamp(anchor.y(), box.top(), box.bottom()));
        p.drawLine(anchor, end);
        p.setPen(Qt::NoPen);
        p.setBrush(kTitle);
        p.drawEllipse(anchor, 2.0, 2.0);
        haloText(p, centre, name, f, kTitle);
        done = true;
      }
      if (done) break;
    }
  }

  // North arrow, top right of the map.
  {
    const QPointF tip(mapRect.right() - 16, mapRect.top() + 6);
    QPainterPath left, right;
    left.moveTo(tip);
    left.lineTo(tip + QPointF(-8, 26));
    left.lineTo(tip + QPointF(0, 20));
    left.closeSubpath();
    right.moveTo(tip);
    right.lineTo(tip + QPointF(8, 26));
    right.lineTo(tip + QPointF(0, 20));
    right.closeSubpath();
    p.setPen(QPen(kText, 1.0));
    p.setBrush(kText);
    p.drawPath(left);
    p.setBrush(Qt::white);
    p.drawPath(right);
    haloText(p, tip + QPointF(0, 36), QStringLiteral("N"), font(12, true), kText);
  }

  // Scale bar, bottom left of the map: a round length near a quarter of the
  // map's width.
  {
    const double kmPerPixel = 111.32 / scale;  // one degree of latitude
    const double length = niceLength(mapRect.width() / 4 * kmPerPixel);
    const double pixels = length / kmPerPixel;
    const QPointF start(mapRect.left() + 4, mapRect.bottom() - 8);
    p.setPen(Qt::NoPen);
    p.setBrush(kText);
    p.drawRect(QRectF(start.x(), start.y() - 4, pixels / 2, 4));
    p.setBrush(Qt::white);
    p.setPen(QPen(kText, 1.0));
    p.drawRect(QRectF(start.x() + pixels / 2, start.y() - 4, pixels / 2, 4));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(start.x(), start.y() - 4, pixels, 4));
    const QFont f = font(10);
    haloText(p, start + QPointF(0, -12), QStringLiteral("0"), f, kText);
    haloText(p, start + QPointF(pixels, -12), QStringLiteral("%1 km").arg(length), f, kText);
  }

  // Legend.
  p.setFont(legendFont);
  double x = kMargin;
  const double rowTop = legendTop;
  auto swatch = [&](const QColor& fill, bool hatch, const QString& text) {
    const QRectF box(x, rowTop + 3, 18, 13);
    p.setPen(QPen(kOuterBorder, 0.8));
    p.setBrush(fill);
    p.drawRect(box);
    if (hatch) {
      p.save();
      p.setClipRect(box);
      p.setPen(QPen(kHatch, 1.2));
      for (double hx = box.left() - box.height(); hx < box.right(); hx += 5)
        p.drawLine(QPointF(hx, box.bottom()), QPointF(hx + box.height(), box.top()));
      p.restore();
    }
    p.setPen(kText);
    const int w = legendFm.horizontalAdvance(text);
    p.drawText(QRectF(x + 24, rowTop, w + 2, legendRow), Qt::AlignLeft | Qt::AlignVCenter, text);
    x += 24 + w + 18;
  };
  if (anyFull) swatch(kAreaFill, false, QStringLiteral("适用范围"));
  if (anyPartial) swatch(kAreaPartial, true, QStringLiteral("部分适用（区内部分地区）"));
  swatch(kAreaOther, false,
         anyFull || anyPartial ? QStringLiteral("其他区域") : QStringLiteral("区县（适用范围见上方说明，图中未划出）"));
  int noteY = int(rowTop) + legendRow;
  p.setPen(kText);
  for (const QString& line : noteLines) {
    p.drawText(QRect(kMargin, noteY, kWidth - 2 * kMargin, legendFm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
    noteY += legendFm.height();
  }
  p.setFont(sourceFont);
  p.setPen(kMuted);
  p.drawText(QRect(kMargin, sourceTop, kWidth - 2 * kMargin, sourceFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("示意图，界线以发布的标准为准。底图：%1，区划为其数据的划分。").arg(map.source));
  p.end();
  return {image, project};
}
