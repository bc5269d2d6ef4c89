#pragma once
#include <QByteArray>
#include <QString>

// An SVG drawing as Qt writes it names the widgets' font family (often Qt's
// alias "Sans Serif", which other renderers do not know, so they drop every
// Chinese text). This names concrete Chinese families for every text instead,
// ending with the generic sans-serif: Noto Sans CJK SC and WenQuanYi Micro Hei
// (Linux), Microsoft YaHei (Windows), PingFang SC (macOS). A text without
// Chinese characters (Qt writes the Latin and the Chinese runs of a label
// apart) names `latinFamily` first when given: the family the window drew it
// in, whose widths its place was laid out for.
QByteArray WithChineseFontFamilies(const QByteArray& svg, const QString& latinFamily = QString());

// A drawing as QSvgGenerator writes it, made compact without changing what
// it shows: the groups left empty go, and the line pieces a curve is drawn
// with (one element per sampled step) become one polyline per run of
// connected pieces. A chart of ten curves is a few hundred kilobytes less.
QByteArray CompactSvg(const QByteArray& svg);
