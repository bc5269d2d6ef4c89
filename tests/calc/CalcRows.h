#pragma once
// Calculations as rows: a city made of formula records, the inputs, and the
// value calculate() gives. No database and no view are involved.
#include "calc/Calculation.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QStringList>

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

inline LoadedCity City(std::vector<TFormulaObject> formulas, CalcType type = CalcType::ChosenFormula,
                       LookupTable table = {}, const QString& city = QStringLiteral("测试市")) {
  return LoadedCity(QStringLiteral("测试省"), city, std::move(formulas), type, std::move(table));
}

inline LookupTable::Cell Cell(int type, const QString& storm) {
  LookupTable::Cell cell;
  cell.type = type;
  cell.storm = storm;
  cell.value = storm.toDouble();
  return cell;
}

// One calculation, its report measured with the tests' fixed measure.
inline CalcResult Calc(const LoadedCity& city, const CalcInputs& inputs, int formulaIndex = 0) {
  static const ReportMeasure measure(TestSupport::FixedMeasure());
  CalcRequest request;
  request.city = &city;
  request.formulaIndex = formulaIndex;
  request.inputs = inputs;
  request.measure = &measure;
  return calculate(request);
}
inline CalcResult Calc(const LoadedCity& city, double P, double t = 10, int formulaIndex = 0) {
  return Calc(city, CalcInputs{P, t, 1, 500, 0.65}, formulaIndex);
}

// The report's lines without their CR LF; the text must end with CR LF.
inline QStringList Lines(const CalcResult& result) {
  EXPECT_TRUE(result.report.isEmpty() || result.report.endsWith(QStringLiteral("\r\n")));
  return result.reportLines();
}

// The number of the line "      暴雨强度q = …(L/S.ha)".
inline double ReportedQ(const CalcResult& result) {
  const QString prefix = QStringLiteral("      暴雨强度q = ");
  const QString suffix = QStringLiteral("(L/S.ha)");
  for (const QString& line : result.reportLines()) {
    if (line.startsWith(prefix) && line.endsWith(suffix))
      return line.mid(prefix.size(), line.size() - prefix.size() - suffix.size()).toDouble();
  }
  ADD_FAILURE() << "no intensity line in " << result.report.toStdString();
  return -1;
}

}  // namespace CalcTest

// Readable failure output for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
