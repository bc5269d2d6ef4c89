#pragma once
#include "calc/CalcOutcome.h"
#include "formula/FormulaObject.h"
#include "store/CustomFormulaFile.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

class StormSession;

// What the add/modify dialog holds: the six texts as typed and the item of
// each of its three lists.
struct FormulaFormValues {
  QString province;
  QString city;
  int unitItem = 0;   // 0 q (L/s·ha), 1 i (mm/min), 2 i (mm/h)
  int styleItem = 0;  // 0 样式一, 1 样式二
  int logItem = 0;    // 0 lg, 1 ln
  QString a1;
  QString second;  // c for style one, a1c for style two
  QString b;
  QString n;
  // Not in the dialog: what a compiled formula carries into its custom line
  // (its source, as the report prints it, and its title in the list).
  QString source;
  QString title;
};

// What the dialog's sharing area asks for once the formula has been saved.
struct ShareRequest {
  bool share = false;
  QString memo;
  QString source;
  QStringList attachments;  // full paths
};

// The rules of the add/modify dialog, without its widgets.
namespace FormulaEditing {

const QStringList& UnitItems();
const QStringList& StyleItems();
const QStringList& LogItems();  // "   lg", "   ln": three leading spaces, as the list shows them

// The template texts of the notation for a choice of the three lists.
struct TemplateTexts {
  QString symbol;        // the q/i label
  QString leftBracket;   // what stands between a1 and the second parameter
  QString rightBracket;  // what closes the bracket after lgP/lnP
  QString a1Placeholder;
  QString secondPlaceholder;
  QString logLabel;             // the lg/ln label
  bool placeholdersAsToolTips;  // only unit q sets the tool-tips
};
TemplateTexts Template(int unitItem, int styleItem, int logItem);

// The kind written for the three list items: 17/34/50 + 256/512 + 4096/8192.
int32_t Kind(int unitItem, int styleItem, int logItem);

// The list items that show a kind; a field that fits no item keeps the item
// given in `current`.
struct ListItems {
  int unit = 0;
  int style = 0;
  int log = 0;
};
ListItems ItemsFromKind(int32_t kind, ListItems current);

enum class Field { Province, City, A1, Second, B, N };

// The name a field goes by in the balloon: "[省/直辖市]", "[市/地]", or the
// parameter edit's current placeholder in brackets.
QString FieldName(Field field, const TemplateTexts& texts);

struct FieldError {
  Field field;
  QString message;
};
// The first field, in the dialog's order, that is empty once blanks are
// trimmed: "出错：[name]数值有误，请检查！".
std::optional<FieldError> FirstEmptyField(const FormulaFormValues& values);
// The first value the custom formula file could not hold (a bar, a line
// break, a leading double quote), checked on the trimmed texts that would be
// written.
std::optional<FieldError> FirstUnwritableField(const FormulaFormValues& values);

// The first parameter the evaluator cannot read (letters, full-width digits,
// a stray sign...), named as the balloon names it. A parameter may be an
// expression of P (as some published formulas have); a value that is only
// out of range at some P and t (a logarithm of a negative number) is read.
std::optional<FieldError> FirstUnreadableField(const FormulaFormValues& values);

// A parameter as typed with a Chinese input method, in the ASCII the
// evaluator reads: full-width forms (digits, point, minus, letters,
// brackets), the ideographic full stop and the typeset minus sign (U+2212)
// become their ASCII characters.
QString AsciiParameterText(const QString& text);

// The values of the custom line: every text trimmed, the second parameter
// written as c (style one) or a1c (style two), the other one empty.
struct FormulaLineValues {
  QString province;
  QString city;
  int32_t kind = 0;
  QString a1;
  QString c;
  QString a1c;
  QString b;
  QString n;
  QString source;
  QString title;
};
FormulaLineValues LineValues(const FormulaFormValues& values);
TFormulaObject RecordOf(const FormulaLineValues& line);

// The q (L/s·ha) that the entered formula gives at P and t, or why it gives
// none, worked out by the calculation (IntensityOf) of the formula alone.
struct Trial {
  bool ok = false;
  bool incomplete = false;  // a parameter is still empty
  double q = 0;             // rounded to three decimals as the report shows it
  QString message;
};
Trial TryFormula(const FormulaFormValues& values, double P, double t);
// One line for the dialog: "P=2年、t=10分钟时 q=320.465 L/s·ha" or the reason.
QString TrialText(const Trial& trial, double P, double t);

}  // namespace FormulaEditing

// Adding, modifying and deleting formulas on a session: the commands of the
// main window and of nimbrelle-cli.
class FormulaEditor {
 public:
  explicit FormulaEditor(StormSession& session) : session_(session) {}

  enum class Mode { Add = 1, Modify = 2 };

  // The dialog's contents for an add: everything empty, every list on item 0.
  static FormulaFormValues AddPresets();
  // The dialog's contents for a modify of the session's current formula,
  // with the province and city of the chosen city. Throws NimbrelleError when
  // there is no current formula.
  FormulaFormValues ModifyPresets(FormulaEditing::ListItems current) const;

  // Writes the formula's line to the custom formula file and returns its id
  // (the current formula's when modifying, a new one chosen under the file's lock
  // when adding). Throws NimbrelleError, or EncodingChangeNeeded when the
  // GBK file cannot hold a value and `change` does not allow UTF-8; the file
  // then stays as it was. A modify throws FormulaChangedMeanwhile, writing
  // nothing, when another program has changed or removed CurrentFormula in
  // the file since it was shown; the province and city are then chosen
  // again, so that the lists show the file as it now is.
  int Save(const FormulaFormValues& values, Mode mode, EncodingChange change = EncodingChange::Refuse);

  // After a save: opens the database again (which reads the custom file and
  // rebuilds the province list), then chooses the province and city (letter
  // case ignored) and the formula of `id`, each only when it is listed.
  // Returns the last calculation's outcome; a failure of the database is a
  // Failed outcome.
  CalcOutcome ReloadAndSelect(const QString& province, const QString& city, int id);

  // The confirmation asked before a delete. Throws NimbrelleError when no
  // province, city or formula is selected.
  QString DeleteQuestion() const;
  // Deletes the current formula (its custom lines; a database formula is
  // hidden), then chooses the selected province again, or the next one with
  // a city when none is left in it. Throws NimbrelleError before anything is
  // changed when there is nothing to delete or the file cannot be written,
  // and FormulaChangedMeanwhile (after choosing the province and city again,
  // as for a modify) when another program has changed or removed the formula
  // in the file since it was shown.
  CalcOutcome Delete();
  // The deletion alone, of the current formula, without choosing again.
  void DeleteCurrent();

  // Chooses the province, the city and the formula of `id` (as ReloadAndSelect
  // without the reload); true when the formula is the one selected.
  bool SelectFormula(const QString& province, const QString& city, int id, CalcOutcome* outcome = nullptr);

 private:
  // Runs a modify or delete; when the formula was changed meanwhile, shows
  // its city as the file now has it and throws on.
  void ChangeShown(const std::function<void(const CustomFormulaFile::ShownFormula&)>& change);

  StormSession& session_;
};
