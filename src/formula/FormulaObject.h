#pragma once
#include <QString>
#include <cstdint>

// Codes of the kind of a formula. A kind is the sum of a symbol, a unit, a
// style and a logarithm field; the unit field is always read as one value.
namespace FormulaKind {
constexpr int32_t SymbolMask = 0x3;
constexpr int32_t SymbolQ = 0x1;
constexpr int32_t SymbolI = 0x2;

constexpr int32_t UnitMask = 0x30;
constexpr int32_t UnitLsHa = 0x10;
constexpr int32_t UnitMmMin = 0x20;
constexpr int32_t UnitMmH = 0x30;

constexpr int32_t StyleMask = 0x300;
constexpr int32_t StyleOne = 0x100;
constexpr int32_t StyleTwo = 0x200;

constexpr int32_t LogMask = 0x3000;
constexpr int32_t LogLg = 0x1000;
constexpr int32_t LogLn = 0x2000;

// The unit codes the add dialog writes (symbol and unit together).
constexpr int32_t QLsHa = SymbolQ | UnitLsHa;    // 17
constexpr int32_t IMmMin = SymbolI | UnitMmMin;  // 34
constexpr int32_t IMmH = SymbolI | UnitMmH;      // 50

// The twelve kinds the add dialog composes.
constexpr int32_t Q_One_Lg = QLsHa + StyleOne + LogLg;      // 4369
constexpr int32_t Q_One_Ln = QLsHa + StyleOne + LogLn;      // 8465
constexpr int32_t Q_Two_Lg = QLsHa + StyleTwo + LogLg;      // 4625
constexpr int32_t Q_Two_Ln = QLsHa + StyleTwo + LogLn;      // 8721
constexpr int32_t IMin_One_Lg = IMmMin + StyleOne + LogLg;  // 4386
constexpr int32_t IMin_One_Ln = IMmMin + StyleOne + LogLn;  // 8482
constexpr int32_t IMin_Two_Lg = IMmMin + StyleTwo + LogLg;  // 4642
constexpr int32_t IMin_Two_Ln = IMmMin + StyleTwo + LogLn;  // 8738
constexpr int32_t IH_One_Lg = IMmH + StyleOne + LogLg;      // 4402
constexpr int32_t IH_One_Ln = IMmH + StyleOne + LogLn;      // 8498
constexpr int32_t IH_Two_Lg = IMmH + StyleTwo + LogLg;      // 4658
constexpr int32_t IH_Two_Ln = IMmH + StyleTwo + LogLn;      // 8754
}  // namespace FormulaKind

// One storm intensity formula. Parameters stay the texts that were loaded or
// typed; they become numbers only inside the evaluator.
class TFormulaObject {
 public:
  QString id;
  QString a1;
  QString c;
  QString a1c;
  QString b;
  QString n;
  int32_t Formula_Type = 0;
  QString A_Area;
  QString A_source;
  QString A_title;
  QString A_condition;
  QString A_显示公式;
  QString A_计算公式;
  // The custom formula file's line the record was read from, as written;
  // empty for a database row. A modify or delete checks it is still there.
  QString customLine;
};
