#pragma once
#include <QStringList>

// Province and city names in the user's Chinese collation (pinyin order,
// letter case ignored), each name once.
QStringList SortedUniqueChinese(const QStringList& names);
