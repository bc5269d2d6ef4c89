#pragma once
#include "edit/FormulaEditing.h"

#include <QTextStream>
#include <optional>

// Saves a formula for a command: the id it was saved under, or nothing after
// "出错：…" on err (with the hint about --utf8 when the GBK file cannot hold
// a value). The file stays as it was on any failure.
std::optional<int> CliSaveFormula(FormulaEditor& editor, const FormulaFormValues& values, FormulaEditor::Mode mode,
                                  bool utf8, QTextStream& err);
