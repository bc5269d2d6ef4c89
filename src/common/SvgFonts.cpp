#include "common/SvgFonts.h"

QByteArray WithChineseFontFamilies(const QByteArray& svg) {
  static const QByteArray families =
      "font-family=\"'Noto Sans CJK SC', 'WenQuanYi Micro Hei', 'Microsoft YaHei', 'PingFang SC', sans-serif\"";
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
    out += svg.mid(from, at - from);
    out += own ? families : svg.mid(at, end + 1 - at);
    from = end + 1;
  }
  out += svg.mid(from);
  return out;
}
