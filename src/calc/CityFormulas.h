#pragma once
#include "formula/FormulaObject.h"

#include <QString>
#include <memory>
#include <vector>

// The chosen city's formulas in list order: each entry is a formula id and the
// record it owns. The items of the formula list point at the same records.
class CityFormulaList {
 public:
  struct Entry {
    QString id;
    std::unique_ptr<TFormulaObject> formula;
  };

  int count() const { return int(entries_.size()); }
  bool isEmpty() const { return entries_.empty(); }
  TFormulaObject* at(int i) const { return entries_.at(std::size_t(i)).formula.get(); }
  const QString& idAt(int i) const { return entries_.at(std::size_t(i)).id; }
  void append(std::unique_ptr<TFormulaObject> formula) {
    QString id = formula->id;
    entries_.push_back({std::move(id), std::move(formula)});
  }
  // Removes (and frees) every entry with this id; the number removed.
  int removeId(const QString& id) {
    const auto before = entries_.size();
    std::erase_if(entries_, [&](const Entry& e) { return e.id == id; });
    return int(before - entries_.size());
  }
  void clear() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;
};
