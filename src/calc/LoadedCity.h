#pragma once
#include "calc/CalcType.h"
#include "calc/ConditionSelection.h"
#include "formula/FormulaObject.h"
#include "formula/Notation.h"

#include <QHash>
#include <QString>
#include <vector>

// The intensities a city's table holds, by whole return period and duration.
// A cell keeps what the database gave, so that a cell that cannot be read is
// an error of the calculation that meets it, not of the city's loading.
class LookupTable {
 public:
  struct Cell {
    int type = 0;        // the unit of `storm`, coded as a formula's kind
    QString typeError;   // why `type` cannot be read, if so
    QString storm;       // the value as text: a blank one is no value
    double value = 0;    // the value as a number
    QString valueError;  // why the value cannot be read as a number, if so
  };
  // The first cell given for a pair of keys is the one used.
  void add(int repeatYear, int stormTime, const Cell& cell);
  // The cell of the keys, or null.
  const Cell* find(int repeatYear, int stormTime) const;
  bool isEmpty() const { return cells_.isEmpty(); }

 private:
  QHash<qint64, Cell> cells_;
};

// One city as the calculation reads it: its formulas in list order, how it
// is calculated and its table. The texts a calculation derives from each
// formula (the notation, the parsed conditions) are made once, here.
class LoadedCity {
 public:
  LoadedCity() = default;
  LoadedCity(QString province, QString city, std::vector<TFormulaObject> formulas,
             CalcType calcType = CalcType::ChosenFormula, LookupTable table = {});

  const QString& province() const { return province_; }
  const QString& city() const { return city_; }
  CalcType calcType() const { return calcType_; }
  bool automatic() const { return IsAutomatic(calcType_); }
  const LookupTable& table() const { return table_; }

  int count() const { return int(formulas_.size()); }
  bool isEmpty() const { return formulas_.empty(); }
  // The formula at `i` with its display text and expression built.
  const TFormulaObject& formula(int i) const { return formulas_.at(std::size_t(i)); }
  const std::vector<TFormulaObject>& formulas() const { return formulas_; }
  const NotationTexts& notation(int i) const { return notations_.at(std::size_t(i)); }

  // The conditions of formula `i`: its parts, or why its text is no condition.
  struct Conditions {
    std::vector<ConditionPart> parts;
    QString malformed;  // the error's message when the text cannot be read
  };
  const Conditions& conditions(int i) const { return conditions_.at(std::size_t(i)); }

 private:
  QString province_;
  QString city_;
  std::vector<TFormulaObject> formulas_;
  std::vector<NotationTexts> notations_;
  std::vector<Conditions> conditions_;
  CalcType calcType_ = CalcType::ChosenFormula;
  LookupTable table_;
};
