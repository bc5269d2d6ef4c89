#pragma once
#include <QStringList>

// Province and city names in the user's Chinese collation (pinyin order,
// letter case ignored, Latin names among the Chinese names of their pinyin
// initial), each name once. Names are the same only when they differ in
// letter case alone: full-width and ASCII brackets make different names.
QStringList SortedUniqueChinese(const QStringList& names);

// Position of `name` in a list made by SortedUniqueChinese: the entry spelt
// alike, else the one that differs only in letter case; -1 when none.
int IndexOfName(const QStringList& names, const QString& name);
