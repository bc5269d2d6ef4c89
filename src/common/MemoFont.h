#pragma once
#include <QFont>
#include <initializer_list>

// The first of the candidate font families that is installed, or an empty
// text when none is.
QString FirstInstalledFamily(std::initializer_list<const char*> candidates);

// The font of the main window and its report memo: 微软雅黑 at 12 pixels where
// installed, otherwise the installed CJK sans font. Needs a GUI application.
QFont MemoFont();
