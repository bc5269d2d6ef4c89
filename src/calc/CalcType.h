#pragma once

// How a city is calculated: the column calc_type of its row in the table
// autocity, or the formula the user chooses when it has no row.
enum class CalcType {
  ChosenFormula,        // no row: the formula chosen in the formula list
  Interpolation,        // 1: the formula whose conditions hold, else one interpolated between return periods
  Condition,            // 2: the formula whose conditions hold
  LookupTable,          // 3: the table's value, else the formula whose conditions hold
  ConditionPeriodList,  // 4: as Condition, the return periods offered as a list
  Unknown,              // any other calc_type: nothing is calculated and nothing said
};

// The method of a city that has a row, from its calc_type.
inline CalcType CalcTypeOf(int calcTypeColumn) {
  switch (calcTypeColumn) {
    case 1: return CalcType::Interpolation;
    case 2: return CalcType::Condition;
    case 3: return CalcType::LookupTable;
    case 4: return CalcType::ConditionPeriodList;
    default: return CalcType::Unknown;
  }
}

// A city that chooses its formula itself from P and t (its list ends with
// the result slot and cannot be chosen from).
inline bool IsAutomatic(CalcType type) { return type != CalcType::ChosenFormula; }
