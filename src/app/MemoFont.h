#pragma once
#include "calc/TextMeasure.h"

#include <QFont>

// The font of the main window and its report memo: 微软雅黑 at 12 pixels where
// installed, otherwise the installed CJK sans font. Needs a GUI application.
QFont MemoFont();
// Measures texts in MemoFont().
TextMeasure MemoFontMeasure();
