#include "browse/ChineseOrder.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

QStringList SortedUniqueChinese(const QStringList& names) {
  QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  QStringList sorted = names;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
  QStringList unique;
  for (const QString& name : sorted)
    if (unique.isEmpty() || collator.compare(unique.last(), name) != 0) unique.append(name);
  return unique;
}
