#pragma once
// A calculation over a small fixture database, driven without the lists: the
// test fills the city's formulas and the view model itself.
#include "calc/StormCalc.h"
#include "store/FormulaDatabase.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QStringList>
#include <QTemporaryDir>

namespace CalcTest {

inline TFormulaObject Formula(int kind, const QString& a1, const QString& c, const QString& a1c, const QString& b,
                              const QString& n, const QString& condition = QString(),
                              const QString& title = QString()) {
  TFormulaObject f;
  f.Formula_Type = kind;
  f.a1 = a1;
  f.c = c;
  f.a1c = a1c;
  f.b = b;
  f.n = n;
  f.A_condition = condition;
  f.A_title = title;
  return f;
}

// The formula of the worked example: q=2011(1+0.811lgP)/(t+8)^0.711.
inline TFormulaObject Example() { return Formula(4369, "2011", "0.811", "", "8", "0.711"); }

inline QString AutocityRow(int id, const QString& province, const QString& city, int calcType) {
  return QStringLiteral("INSERT INTO autocity VALUES (%1, '%2', '%3', %4)").arg(id).arg(province, city).arg(calcType);
}
inline QString SubstormRow(int id, int repeatYear, int stormTime, int type, const QString& storm) {
  return QStringLiteral("INSERT INTO substorm VALUES (%1, %2, %3, %4, %5)")
      .arg(id)
      .arg(repeatYear)
      .arg(stormTime)
      .arg(type)
      .arg(storm);
}

struct Harness {
  QTemporaryDir dir;
  FormulaDatabase db;
  ViewState view;
  StormCalc calc{db, view, TestSupport::FixedMeasure()};

  // `extra` adds rows (autocity, substorm) to the empty schema.
  explicit Harness(const QStringList& extra = {}, const QString& province = QStringLiteral("测试省"),
                   const QString& city = QStringLiteral("测试市")) {
    const QString path = dir.path() + QStringLiteral("/storm.db");
    TestSupport::MakeDatabase(path, TestSupport::Schema() + TestSupport::Options() + extra);
    db.setConnectionSettings(FormulaDatabase::standardSettings(path, TestSupport::FixturePassword()));
    db.open();
    view.provinces = {province};
    view.provinceIndex = 0;
    view.cities = {city};
    view.cityIndex = 0;
    view.formulaItems.clear();
    view.formulaIndex = 0;
  }

  // Lists a formula as the browsing code does: a record of CityFormulas and
  // an item of the formula list pointing at it.
  TFormulaObject* add(const TFormulaObject& formula) {
    auto owned = std::make_unique<TFormulaObject>(formula);
    TFormulaObject* record = owned.get();
    calc.CityFormulas.append(std::move(owned));
    calc.formulaItemRecords.push_back(record);
    view.formulaItems.append(QStringLiteral("公式%1").arg(calc.CityFormulas.count()));
    return record;
  }
  // The result slot that ends the list of a city calculated automatically.
  void addResultSlot() {
    calc.formulaItemRecords.push_back(nullptr);
    view.formulaItems.append(QStringLiteral("临时"));
  }

  void inputs(const QString& p, const QString& t = "10", const QString& k = "1", const QString& f = "500",
              const QString& psi = "0.65") {
    view.inputs = {p, t, k, f, psi};
  }

  CalcOutcome run() { return calc.CalculateStorm(); }

  // A run that must succeed; its report.
  QString report() {
    const CalcOutcome outcome = run();
    EXPECT_EQ(outcome.kind, CalcOutcome::Done) << outcome.message.toStdString();
    return view.report;
  }
};

// The report's lines without their CR LF; the text must end with CR LF.
inline QStringList Lines(const QString& report) {
  EXPECT_TRUE(report.isEmpty() || report.endsWith(QStringLiteral("\r\n"))) << report.toStdString();
  QStringList lines = report.split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// The number of the line "      暴雨强度q = …(L/S.ha)".
inline double ReportedQ(const QString& report) {
  const QString prefix = QStringLiteral("      暴雨强度q = ");
  const QString suffix = QStringLiteral("(L/S.ha)");
  for (const QString& line : Lines(report)) {
    if (line.startsWith(prefix) && line.endsWith(suffix))
      return line.mid(prefix.size(), line.size() - prefix.size() - suffix.size()).toDouble();
  }
  ADD_FAILURE() << "no intensity line in " << report.toStdString();
  return -1;
}

}  // namespace CalcTest

// Readable failure output for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
