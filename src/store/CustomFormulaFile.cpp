#include "store/CustomFormulaFile.h"

#include <QFileInfo>

// Placeholder until the file rules land: no custom formulas.
bool CustomFormulaFile::LoadCustomFormulas(const QString& path) { return QFileInfo::exists(path); }

QStringList CustomFormulaFile::provinces() const { return {}; }
