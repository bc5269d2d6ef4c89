// Storm intensities read directly from the city's table.
#include "calc/LookupTable.h"

#include "base/NimbrelleError.h"
#include "calc/CalcText.h"
#include "calc/StormCalc.h"
#include "store/FormulaDatabase.h"

#include <cmath>
#include <limits>

using CalcText::G;

bool LookupKey(double value, int& key) {
  if (!std::isfinite(value)) return false;
  const double whole = std::trunc(value);
  if (whole != value) return false;
  // Converting a larger double to int would be undefined.
  if (whole < double(std::numeric_limits<int>::min()) || whole > double(std::numeric_limits<int>::max())) return false;
  key = int(whole);
  return true;
}

void StormCalc::CalcByLookupTable(int autocityid) {
  CalcReport = QStringLiteral("计算过程：\r\n");
  const double p = InputData.A_重现期;
  const double t = InputData.A_降雨历时;
  const QString queryLine = QStringLiteral("依据重现期P=%1年，降雨历时t=%2分钟进行数据库查询……").arg(G(p), G(t));

  int repeatYear = 0;
  int stormTime = 0;
  bool found = false;
  double q = 0;
  if (LookupKey(p, repeatYear) && LookupKey(t, stormTime)) {
    // The keys are whole numbers made here, never text from the user.
    db_.query(QStringLiteral("SELECT * FROM substorm WHERE autocityid=%1 and repeatyear=%2 and stormtime=%3")
                  .arg(autocityid)
                  .arg(repeatYear)
                  .arg(stormTime));
    if (db_.hasRows()) {
      const int type = db_.integer(QStringLiteral("type"));
      // An empty cell is no intensity; reading it as 0 would report q = 0.
      if (CalcText::IsBlank(db_.text(QStringLiteral("storm"))))
        throw NimbrelleError(QStringLiteral("数据库中%1-%2的查表数据为空").arg(InputData.Province, InputData.City));
      q = CalcText::ToLsHa(db_.real(QStringLiteral("storm")), type);
      if (!std::isfinite(q))
        throw NimbrelleError(
            QStringLiteral("数据库中%1-%2的查表数据不是有效的数值").arg(InputData.Province, InputData.City));
      found = true;
    }
  }

  Append(queryLine);
  if (found) {
    Append(QStringLiteral("在数据库中查询到%1-%2暴雨强度：%3 (L/s.ha)").arg(InputData.Province, InputData.City, G(q)));
    // Source and area come from the city's first formula, when it has one.
    CurrentFormula = formulaItemRecords.empty() ? nullptr : formulaItemRecords.front();
    if (CurrentFormula) {
      if (!CalcText::IsBlank(CurrentFormula->A_source)) Append(QStringLiteral("数据出处：") + CurrentFormula->A_source);
      if (!CalcText::IsBlank(CurrentFormula->A_Area)) Append(QStringLiteral("适用地区：") + CurrentFormula->A_Area);
    }
    ReportInputsAndResults(q);
    SetResultSlot(QStringLiteral("直接查表"));
    ShowPlainSentence(QStringLiteral("q = %1 (L/s.ha)").arg(G(q)));
    return;
  }

  Append(QStringLiteral("没有在数据库中查询到%1-%2对应暴雨强度,按公式计算").arg(InputData.Province, InputData.City));
  SelectFormulaByCondition();
  if (!CurrentFormula) {
    // No formula applies either: the same state as a condition city.
    SetResultSlot(QStringLiteral("没有对应的公式"));
    ShowPlainSentence(QStringLiteral("没有对应的公式"));
    CalcReport.clear();
    return;
  }
  ShowCurrentFormula();
  CalcCurrentFormula();
}
