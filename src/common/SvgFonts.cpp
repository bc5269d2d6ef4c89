#include "common/SvgFonts.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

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
