#pragma once
#include <QString>
#include <QStringList>

// The user's custom formula file held in memory as CustomFormulaLines.
class CustomFormulaFile {
 public:
  QStringList CustomFormulaLines;

  // When the file exists, replaces the lines by its content and returns true;
  // otherwise leaves the lines as they are and returns false.
  bool LoadCustomFormulas(const QString& path);

  // Trimmed field 1 of every formula line, in file order. Throws
  // NimbrelleError when a formula line has no field 1.
  QStringList provinces() const;
};
