#pragma once
#include <QByteArray>

// An SVG drawing as Qt writes it names the widgets' font family (often Qt's
// alias "Sans Serif", which other renderers do not know, so they drop every
// Chinese text). This names concrete Chinese families for every text instead,
// ending with the generic sans-serif: Noto Sans CJK SC and WenQuanYi Micro Hei
// (Linux), Microsoft YaHei (Windows), PingFang SC (macOS).
QByteArray WithChineseFontFamilies(const QByteArray& svg);
