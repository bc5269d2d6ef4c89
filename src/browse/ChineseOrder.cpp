#include "browse/ChineseOrder.h"

#include <QCollator>
#include <QLocale>
#include <QSet>
#include <algorithm>

namespace {

// The Chinese collation files Latin letters after every Chinese name. A
// Latin letter is put at the head of the names of its initial in pinyin
// instead: the collation marks the start of each initial's names with U+FDD0
// and the initial, so the letter becomes that mark followed by the letter
// itself (letters of one initial then keep their own order). Pinyin has no
// initial I, U or V: they go before J and W, after the letters that precede
// them. Full-width letters sort like ASCII ones.
QString SortKey(const QString& name) {
  QString key;
  key.reserve(name.size() * 2);
  for (const QChar ch : name) {
    char16_t c = ch.unicode();
    if (c >= u'Ａ' && c <= u'Ｚ') c = char16_t(c - u'Ａ' + u'A');
    if (c >= u'ａ' && c <= u'ｚ') c = char16_t(c - u'ａ' + u'a');
    const char16_t lower = c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
    if (lower < u'a' || lower > u'z') {
      key += ch;
      continue;
    }
    char16_t initial = char16_t(lower - u'a' + u'A');
    if (initial == u'I') initial = u'J';
    if (initial == u'U' || initial == u'V') initial = u'W';
    key += QChar(0xFDD0);
    key += QChar(initial);
    key += QChar(lower);
  }
  return key;
}

}  // namespace

QStringList SortedUniqueChinese(const QStringList& names) {
  QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  struct Entry {
    QString key;
    QString name;
  };
  std::vector<Entry> entries;
  entries.reserve(std::size_t(names.size()));
  for (const QString& name : names) entries.push_back({SortKey(name), name});
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const Entry& a, const Entry& b) { return collator.compare(a.key, b.key) < 0; });
  // Equal means equal but for letter case: the collation would also merge
  // full-width and ASCII brackets or letters, which are different names.
  QStringList unique;
  QSet<QString> seen;
  for (const Entry& e : entries)
    if (!seen.contains(e.name.toCaseFolded())) {
      seen.insert(e.name.toCaseFolded());
      unique.append(e.name);
    }
  return unique;
}

int IndexOfName(const QStringList& names, const QString& name) {
  const qsizetype exact = names.indexOf(name);
  if (exact >= 0) return int(exact);
  for (qsizetype i = 0; i < names.size(); ++i)
    if (names.at(i).compare(name, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}
