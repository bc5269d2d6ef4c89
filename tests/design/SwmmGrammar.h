#pragma once
// A reader of the two SWMM 5 input sections the design storm writes, after the
// grammar of SWMM's input file format:
//   [TIMESERIES]  Name ( Date ) Time Value ( Time Value ... )   or   Name FILE Fname
//   [RAINGAGES]   Name Form Intvl SCF TIMESERIES Tseries
// ";" starts a comment; items are separated by blanks; Date is month/day/year;
// Time and Intvl are decimal hours or hours:minutes; Form is INTENSITY, VOLUME
// or CUMULATIVE; the times of one series must increase.
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <vector>

namespace SwmmGrammar {

struct Point {
  double hours;
  double value;
};
struct Gauge {
  QString form;
  double intervalHours;
  double scf;
  QString series;
};
struct Input {
  QMap<QString, std::vector<Point>> series;
  QMap<QString, Gauge> gauges;
  QString error;  // empty when the text follows the grammar
};

inline bool ReadNumber(const QString& text, double& v) {
  static const QRegularExpression number(QStringLiteral("^[-+]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][-+]?[0-9]+)?$"));
  if (!number.match(text).hasMatch()) return false;
  v = text.toDouble();
  return true;
}

inline bool ReadHours(const QString& text, double& hours) {
  static const QRegularExpression clock(QStringLiteral("^([0-9]+):([0-5][0-9])(:([0-5][0-9]))?$"));
  const auto m = clock.match(text);
  if (m.hasMatch()) {
    hours = m.captured(1).toDouble() + m.captured(2).toDouble() / 60 +
            (m.captured(4).isEmpty() ? 0 : m.captured(4).toDouble() / 3600);
    return true;
  }
  return ReadNumber(text, hours) && hours >= 0;
}

inline bool IsDate(const QString& text) {
  static const QRegularExpression date(QStringLiteral("^[0-9]{1,2}/[0-9]{1,2}/[0-9]{2,4}$"));
  return date.match(text).hasMatch();
}

inline Input Parse(const QString& text) {
  Input in;
  QString section;
  int lineNumber = 0;
  const auto fail = [&](const QString& why) {
    in.error = QStringLiteral("line %1: %2").arg(lineNumber).arg(why);
    return in;
  };
  for (QString line : text.split(u'\n')) {
    ++lineNumber;
    const qsizetype comment = line.indexOf(u';');
    if (comment >= 0) line.truncate(comment);
    const QStringList items = line.simplified().split(u' ', Qt::SkipEmptyParts);
    if (items.isEmpty()) continue;
    if (items.first().startsWith(u'[')) {
      if (items.size() != 1 || !items.first().endsWith(u']')) return fail(QStringLiteral("bad section header"));
      section = items.first().toUpper();
      continue;
    }
    if (section == QStringLiteral("[TIMESERIES]")) {
      const QString name = items.at(0);
      if (items.size() >= 2 && items.at(1).toUpper() == QStringLiteral("FILE")) continue;
      qsizetype i = 1;
      if (i < items.size() && IsDate(items.at(i))) ++i;
      if ((items.size() - i) < 2 || (items.size() - i) % 2 != 0) return fail(QStringLiteral("time without value"));
      auto& points = in.series[name];
      for (; i < items.size(); i += 2) {
        Point p{};
        if (!ReadHours(items.at(i), p.hours)) return fail(QStringLiteral("bad time ") + items.at(i));
        if (!ReadNumber(items.at(i + 1), p.value)) return fail(QStringLiteral("bad value ") + items.at(i + 1));
        if (!points.empty() && p.hours <= points.back().hours) return fail(QStringLiteral("times out of sequence"));
        points.push_back(p);
      }
    } else if (section == QStringLiteral("[RAINGAGES]")) {
      if (items.size() != 6) return fail(QStringLiteral("a time-series gauge has six items"));
      Gauge g;
      g.form = items.at(1).toUpper();
      if (g.form != QStringLiteral("INTENSITY") && g.form != QStringLiteral("VOLUME") &&
          g.form != QStringLiteral("CUMULATIVE"))
        return fail(QStringLiteral("bad rain format"));
      if (!ReadHours(items.at(2), g.intervalHours) || g.intervalHours <= 0) return fail(QStringLiteral("bad interval"));
      if (!ReadNumber(items.at(3), g.scf)) return fail(QStringLiteral("bad snow catch factor"));
      if (items.at(4).toUpper() != QStringLiteral("TIMESERIES")) return fail(QStringLiteral("bad source"));
      g.series = items.at(5);
      in.gauges.insert(items.at(0), g);
    } else {
      return fail(QStringLiteral("data outside a known section"));
    }
  }
  for (const Gauge& g : in.gauges)
    if (!in.series.contains(g.series)) {
      in.error = QStringLiteral("gauge reads a missing series ") + g.series;
      break;
    }
  return in;
}

}  // namespace SwmmGrammar
