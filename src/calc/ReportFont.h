#pragma once
#include "calc/TextMeasure.h"

#include <QString>

// Widths in the report's font from a fixed table: the memo's font at 12
// pixels as the program finds it on Debian (Noto Sans CJK SC, in place of
// 微软雅黑), advances in 1/64 pixel and the kerning between the characters
// of the padded pieces. The report's padding is then the same on every
// machine, with or without fonts, in the window and in the command-line tool,
// and writing a report loads no font.
// Characters outside the table count as one em (CJK) or a digit (others).
int ReportFontWidth(const QString& text);
TextMeasure ReportFontMeasure();
