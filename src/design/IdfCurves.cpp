#include "design/IdfCurves.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "calc/CalcText.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

IdfCurve SampleIdfCurve(IntensityEngine& engine, double period, double t0, double t1, int samples, bool logSpacing) {
  if (!std::isfinite(t0) || !std::isfinite(t1) || t0 <= 0 || t1 <= t0)
    throw NimbrelleError(QStringLiteral("历时范围有误：起点必须大于0且小于终点"));
  if (t1 > 10080) throw NimbrelleError(QStringLiteral("历时范围有误：终点不能超过10080分钟"));
  samples = std::clamp(samples, 2, 20000);
  std::vector<double> ts;
  ts.reserve(std::size_t(samples) + std::size_t(t1 - t0) + 2);
  for (int k = 0; k < samples; ++k) {
    const double f = double(k) / double(samples - 1);
    ts.push_back(logSpacing ? std::exp(std::log(t0) + f * (std::log(t1) - std::log(t0))) : t0 + f * (t1 - t0));
  }
  // Conditions and tables are written in whole minutes: sample them exactly.
  if (t1 - t0 <= 20000)
    for (double m = std::ceil(t0); m <= t1; m += 1) ts.push_back(m);
  std::sort(ts.begin(), ts.end());
  ts.erase(std::unique(ts.begin(), ts.end(), [](double a, double b) { return std::fabs(a - b) < 1e-9; }), ts.end());

  IdfCurve curve;
  curve.period = period;
  bool inSegment = false;
  QString lastTitle;
  QString lastMessage;
  for (double t : ts) {
    const IntensityPoint p = engine.Evaluate(period, t);
    if (!p.ok) {
      inSegment = false;
      if (p.message != lastMessage)
        curve.notes << QStringLiteral("P=%1年的曲线自t=%2分钟起空缺（%3）")
                           .arg(CalcText::G(period), CalcText::G(t), WithoutErrorPrefix(p.message));
      lastMessage = p.message;
      continue;
    }
    lastMessage.clear();
    if (!inSegment) curve.segments.emplace_back();
    inSegment = true;
    curve.segments.back().push_back({t, p.q});
    if (!lastTitle.isEmpty() && p.formulaTitle != lastTitle) curve.switches.push_back({t, p.q, p.formulaTitle});
    lastTitle = p.formulaTitle;
  }
  return curve;
}

QByteArray WithChineseFontFamilies(const QByteArray& svg, const QString& latinFamily) {
  static const QByteArray chinese =
      "font-family=\"'Noto Sans CJK SC', 'WenQuanYi Micro Hei', 'Microsoft YaHei', 'PingFang SC', sans-serif\"";
  QByteArray latin = chinese;
  if (!latinFamily.isEmpty()) {
    QString family = latinFamily;
    family.remove(u'\'').remove(u'"').remove(u'<').remove(u'&');
    latin = "font-family=\"'" + family.toUtf8() + "', sans-serif\"";
  }
  static const QByteArray attribute = "font-family=\"";
  QByteArray out;
  out.reserve(svg.size() + svg.size() / 8);
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = svg.indexOf(attribute, from);
    // An attribute's name starts after a blank: "xfont-family" is not one.
    if (at < 0) break;
    const qsizetype end = svg.indexOf('"', at + attribute.size());
    if (end < 0) break;
    const bool own = at == 0 || svg.at(at - 1) == ' ' || svg.at(at - 1) == '\n' || svg.at(at - 1) == '\t';
    // The text an attribute of a <text> element belongs to: from the end of
    // its tag to the next tag.
    bool latinText = false;
    if (own && latin != chinese) {
      const qsizetype tag = svg.lastIndexOf('<', at);
      if (tag >= 0 && svg.mid(tag, 6) == "<text ") {
        const qsizetype close = svg.indexOf('>', end);
        const qsizetype next = close < 0 ? -1 : svg.indexOf('<', close);
        if (next > close) {
          const QString content = QString::fromUtf8(svg.mid(close + 1, next - close - 1));
          latinText = std::none_of(content.begin(), content.end(), [](QChar c) { return c.unicode() >= 0x2E80; });
        }
      }
    }
    out += svg.mid(from, at - from);
    out += own ? (latinText ? latin : chinese) : svg.mid(at, end + 1 - at);
    from = end + 1;
  }
  out += svg.mid(from);
  return out;
}

QByteArray CompactSvg(const QByteArray& svg) {
  QString text = QString::fromUtf8(svg);
  // Groups that hold nothing (a state change with nothing drawn in it).
  static const QRegularExpression emptyGroup(QStringLiteral("<g\\b[^>]*>\\s*</g>\\s*"));
  for (qsizetype before = -1; before != text.size();) {
    before = text.size();
    text.remove(emptyGroup);
  }
  // Line pieces in a row, each starting where the last one ended, with the
  // same attributes: one polyline.
  static const QRegularExpression piece(QStringLiteral("<polyline([^>]*?) points=\"([^\"]*)\"\\s*/>"));
  QString out;
  out.reserve(text.size());
  qsizetype copied = 0;
  QString attributes;
  QStringList points;
  qsizetype runEnd = -1;
  const auto flush = [&] {
    if (points.isEmpty()) return;
    out += QStringLiteral("<polyline%1 points=\"%2\" />").arg(attributes, points.join(u' '));
    points.clear();
  };
  for (auto it = piece.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const QStringList these = m.captured(2).split(u' ', Qt::SkipEmptyParts);
    const bool follows = !points.isEmpty() && m.captured(1) == attributes && !these.isEmpty() &&
                         these.first() == points.last() &&
                         text.mid(runEnd, m.capturedStart() - runEnd).trimmed().isEmpty();
    if (follows) {
      points += these.mid(1);
    } else {
      flush();
      out += QStringView(text).mid(copied, m.capturedStart() - copied);
      attributes = m.captured(1);
      points = these;
    }
    runEnd = m.capturedEnd();
    copied = m.capturedEnd();
  }
  flush();
  out += QStringView(text).mid(copied);
  return out.toUtf8();
}
