#include "calc/LoadedCity.h"

#include "base/NimbrelleError.h"

namespace {
qint64 Key(int repeatYear, int stormTime) { return (qint64(repeatYear) << 32) | quint32(stormTime); }
}  // namespace

void LookupTable::add(int repeatYear, int stormTime, const Cell& cell) {
  const qint64 key = Key(repeatYear, stormTime);
  if (!cells_.contains(key)) cells_.insert(key, cell);
}

const LookupTable::Cell* LookupTable::find(int repeatYear, int stormTime) const {
  const auto at = cells_.constFind(Key(repeatYear, stormTime));
  return at == cells_.constEnd() ? nullptr : &*at;
}

LoadedCity::LoadedCity(QString province, QString city, std::vector<TFormulaObject> formulas, CalcType calcType,
                       LookupTable table)
    : province_(std::move(province)),
      city_(std::move(city)),
      formulas_(std::move(formulas)),
      calcType_(calcType),
      table_(std::move(table)) {
  notations_.reserve(formulas_.size());
  conditions_.reserve(formulas_.size());
  for (TFormulaObject& f : formulas_) {
    NotationTexts texts = BuildNotation(f);
    f.A_显示公式 = texts.display;
    f.A_计算公式 = texts.calculation;
    notations_.push_back(std::move(texts));
    Conditions conditions;
    try {
      conditions.parts = ParseConditions(f.A_condition);
    } catch (const NimbrelleError& e) {
      conditions.malformed = e.message();
    }
    conditions_.push_back(std::move(conditions));
  }
}
