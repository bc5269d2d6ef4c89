#pragma once
#include <QString>
#include <QStringList>
#include <vector>

// How the custom formula file is written. A file read with a byte-order mark
// is written back with the same encoding and mark. Utf8 (no mark) is a file
// without a mark that is not GBK but clean UTF-8, as editors often save it.
enum class CustomFileEncoding { Gbk, Utf8Bom, Utf16LeBom, Utf16BeBom, Utf8 };

// The user's custom formula file held in memory as CustomFormulaLines: own
// formulas, replacements of database formulas and the hide line of deleted
// database formulas. Every change edits the lines and saves the whole list.
class CustomFormulaFile {
 public:
  QStringList CustomFormulaLines;
  // The encoding of the last load (or of the last save that had to change it).
  CustomFileEncoding encoding = CustomFileEncoding::Gbk;

  enum class LineKind { Comment, Blank, Hide, Formula };

  // A formula line of the file: its position (1-based, for messages) and its
  // fields as written.
  struct FormulaLine {
    int lineNumber = 0;
    QStringList fields;
  };

  // When the file exists, replaces the lines by its content and returns true;
  // otherwise leaves the lines as they are and returns false. A file that
  // exists but cannot be read throws NimbrelleError.
  bool LoadCustomFormulas(const QString& path);

  // Writes every line followed by CR LF in the remembered encoding, through a
  // temporary file beside the target so that a failure leaves the old file.
  // Lines holding characters GBK cannot write switch the file to UTF-8 with a
  // byte-order mark. Throws NimbrelleError with the system's message.
  void SaveCustomFormulas(const QString& path);

  // The smallest id from 50001 that no line uses. Throws NimbrelleError when
  // a field 0 is not a whole number.
  int NewCustomFormulaId() const;

  // Appends one formula line and saves. A value holding "|" or a line break,
  // or beginning with a double quote, is refused with a NimbrelleError and
  // nothing is written. On a failed save the line is taken back and the
  // error thrown.
  void AddCustomFormulaLine(const QString& path, int id, const QString& province, const QString& city,
                            int formulaType, const QString& a1, const QString& c, const QString& a1c,
                            const QString& b, const QString& n);

  // Removes every formula line of the id; a database id (below 50000) is also
  // entered in the hide line. Saves; a failed save restores the lines.
  void DeleteCustomFormula(const QString& path, const QString& id);

  // Reading rules (file order, comment and blank lines passed over).
  // Trimmed field 1 of every formula line. Throws NimbrelleError when a
  // formula line has no field 1.
  QStringList provinces() const;
  // Trimmed field 2 of every formula line whose trimmed field 1 is `province`
  // (letter case ignored, as in the lists).
  QStringList cities(const QString& province) const;
  // Formula lines whose trimmed fields 1 and 2 are `province` and `city`
  // (letter case ignored).
  std::vector<FormulaLine> formulaLines(const QString& province, const QString& city) const;
  // Ids of the first hide line (field 0, trimmed, is "0"), as written.
  QStringList hiddenIds() const;
  // Ids of the first line whose trimmed text begins with "0": the rule the
  // city list uses. The same line in every file the program writes.
  QStringList hiddenIdsForCityList() const;

  // Line rules.
  static QString TrimBlanks(const QString& text);  // removes characters up to U+0020 at both ends
  static QStringList SplitFields(const QString& line);
  static LineKind Classify(const QString& line);

 private:
  // The field or a NimbrelleError naming the line.
  static const QString& field(const QStringList& fields, int index, int lineNumber);
};
