#pragma once
// Published formulas and tables of the formula data (data/*.csv), read the
// way the build reads them, for tests that check the compilation against
// figures a bureau printed.
#include "common/CsvText.h"
#include "compile/FrequencyTable.h"

#include <QFile>
#include <QString>
#include <map>
#include <vector>

namespace PublishedData {

// The rows of data/NAME as maps from column name to text.
inline std::vector<std::map<QString, QString>> Rows(const char* name) {
  QFile file(QStringLiteral(NIMBRELLE_SOURCE_DIR "/data/") + QString::fromLatin1(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  std::vector<std::map<QString, QString>> rows;
  QStringList header;
  for (const CsvText::Record& r : CsvText::ParseRecords(QString::fromUtf8(file.readAll()))) {
    if (r.fields.value(0).startsWith(u'#')) continue;
    if (header.isEmpty()) {
      header = r.fields;
      continue;
    }
    std::map<QString, QString> row;
    for (qsizetype c = 0; c < header.size(); ++c) row[header.at(c)] = r.fields.value(c);
    rows.push_back(row);
  }
  return rows;
}

// The formula rows of a city of data/storm.csv.
inline std::vector<std::map<QString, QString>> Formulas(const QString& city) {
  std::vector<std::map<QString, QString>> out;
  for (auto& row : Rows("storm.csv"))
    if (row[QStringLiteral("city")] == city) out.push_back(row);
  return out;
}

// A zone of the official Shenzhen intensity table (data/substorm.csv) in
// mm/min, durations from 5 minutes as formulas are compiled.
inline FrequencyTable ShenzhenTable(const QString& zone) {
  QString id;
  for (auto& row : Rows("autocity.csv"))
    if (row[QStringLiteral("city")] == zone) id = row[QStringLiteral("autocityid")];
  std::map<double, std::map<double, double>> q;
  for (auto& row : Rows("substorm.csv"))
    if (row[QStringLiteral("autocityid")] == id && row[QStringLiteral("stormtime")].toDouble() >= 5)
      q[row[QStringLiteral("repeatyear")].toDouble()][row[QStringLiteral("stormtime")].toDouble()] =
          row[QStringLiteral("storm")].toDouble() / 167;
  FrequencyTable t;
  for (const auto& [P, byT] : q) {
    t.periods.push_back(P);
    std::vector<double> row;
    t.durations.clear();
    for (const auto& [minutes, i] : byT) {
      t.durations.push_back(minutes);
      row.push_back(i);
    }
    t.intensity.push_back(row);
  }
  return t;
}

}  // namespace PublishedData
