#include "base/TextFields.h"

QString TrimBlanks(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text.at(begin).unicode() <= 0x20) ++begin;
  while (end > begin && text.at(end - 1).unicode() <= 0x20) --end;
  return text.mid(begin, end - begin);
}

QStringList SplitFields(const QString& line) {
  QStringList fields;
  const qsizetype size = line.size();
  if (size == 0) return fields;
  qsizetype i = 0;
  while (true) {
    QString value;
    if (i < size && line.at(i) == u'"') {
      ++i;
      while (i < size) {
        if (line.at(i) == u'"') {
          if (i + 1 < size && line.at(i + 1) == u'"') {
            value += u'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += line.at(i++);
      }
    }
    while (i < size && line.at(i) != u'|') value += line.at(i++);
    fields << value;
    if (i >= size) break;
    ++i;  // past the bar
  }
  return fields;
}
