#pragma once
#include "base/NimbrelleError.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

// How the custom formula file is written. A file read with a byte-order mark
// is written back with the same encoding and mark. A file without a mark is
// read as UTF-8 when it is valid UTF-8 holding a sequence of three or more
// bytes (every CJK character is one; Utf8, written back without a mark),
// otherwise as GBK: bytes that are no valid UTF-8, ASCII alone, or valid
// UTF-8 whose sequences are all two bytes long (as short GBK text can be).
enum class CustomFileEncoding { Gbk, Utf8Bom, Utf16LeBom, Utf16BeBom, Utf8 };

// Whether a save may turn a GBK file into UTF-8 with a byte-order mark when a
// line holds characters GBK cannot write. Only the user may allow it.
enum class EncodingChange { Refuse, AllowUtf8 };

// Thrown by a save that would have to change the file's encoding: GBK cannot
// hold `character` of line `lineNumber`. Asking the user and saving again
// with EncodingChange::AllowUtf8 writes UTF-8 with a byte-order mark.
class EncodingChangeNeeded : public NimbrelleError {
 public:
  EncodingChangeNeeded(const QString& message, int lineNumber) : NimbrelleError(message), lineNumber_(lineNumber) {}
  int lineNumber() const { return lineNumber_; }

 private:
  int lineNumber_;
};

// Thrown by a modify or delete whose formula another program has changed or
// removed since the caller showed it; nothing was written.
class FormulaChangedMeanwhile : public NimbrelleError {
 public:
  using NimbrelleError::NimbrelleError;
};

// The user's custom formula file held in memory as CustomFormulaLines: own
// formulas, replacements of database formulas and the hide line of deleted
// database formulas.
//
// Several programs may write the file at once (windows, nimbrelle-cli). Every
// change therefore takes an advisory lock (a lock file beside the custom file,
// "<file>.lock", present only while a change is written), reads the file again
// under the lock, applies the change to what it read and saves atomically, so
// that no program overwrites what another one wrote. A modify or delete also
// checks that the formula is still the one the caller showed.
//
// Ids are never given twice: a new id is larger than every id the file ever
// held. The highest is remembered in a comment line at the top of the file
// (which every reader skips and older versions write back unchanged), so a
// deleted id is not handed to the next formula.
//
// Each line keeps its own line end (LF or CR LF) and a line added takes the
// end most lines have; a CR that is not followed by LF is part of its line.
class CustomFormulaFile {
 public:
  QStringList CustomFormulaLines;
  // The encoding of the last load (or of the last save that changed it).
  CustomFileEncoding encoding = CustomFileEncoding::Gbk;

  enum class LineKind { Comment, Blank, Hide, Formula };

  // A formula line of the file: its position (1-based, for messages) and its
  // fields as written.
  struct FormulaLine {
    int lineNumber = 0;
    QStringList fields;
    QString text;  // the whole line as written
  };

  // A formula as a caller showed it before modifying or deleting it: its id
  // (trimmed), the province and city it was listed under, and the custom
  // line it was read from, as written, or an empty line for a database
  // formula shown as the database has it.
  struct ShownFormula {
    QString id;
    QString province;
    QString city;
    QString line;
  };

  // When the file exists, replaces the lines by its content and returns true;
  // otherwise leaves the lines as they are and returns false. A file that
  // exists but cannot be read throws NimbrelleError.
  bool LoadCustomFormulas(const QString& path);

  // Writes every line with its line end (CR LF for a list not read from a
  // file) in the remembered encoding, through a temporary file beside the
  // target so that a failure leaves the old file.
  // Throws NimbrelleError with the system's message; EncodingChangeNeeded
  // when GBK cannot hold a line and `change` does not allow UTF-8; and a
  // NimbrelleError naming the line when a line read from the file held bytes
  // that its encoding could not decode (writing it back would lose them).
  void SaveCustomFormulas(const QString& path, EncodingChange change = EncodingChange::Refuse);

  // One more than the highest id from 50001 up that the file holds or has
  // held: the remembered highest and every line's whole number id (a skipped
  // line's too); 50001 when there is none. Throws NimbrelleError when the
  // highest is the largest int.
  int NewCustomFormulaId() const;

  // What a formula line may carry after its nine fields: where the formula
  // comes from (field 9, the report's "公式出处") and its title in the
  // formula list (field 10, "自定义" when empty). Written only when given;
  // readers of nine fields pass over them.
  struct LineNotes {
    QString source;
    QString title;
  };

  // Under the lock: reads the file again, appends one formula line with the
  // id given and saves. A value holding "|" or a line break, or beginning
  // with a double quote, is refused with a NimbrelleError and nothing is
  // written. On a failed save the lines are those of the file and the error
  // is thrown. The program's own add and modify go through AddNewCustomFormula
  // and ModifyCustomFormula.
  void AddCustomFormulaLine(const QString& path, int id, const QString& province, const QString& city, int formulaType,
                            const QString& a1, const QString& c, const QString& a1c, const QString& b, const QString& n,
                            EncodingChange change = EncodingChange::Refuse, const LineNotes& notes = {});
  // As AddCustomFormulaLine with a new id chosen under the lock from the file
  // as it is then; returns the id.
  int AddNewCustomFormula(const QString& path, const QString& province, const QString& city, int formulaType,
                          const QString& a1, const QString& c, const QString& a1c, const QString& b, const QString& n,
                          EncodingChange change = EncodingChange::Refuse, const LineNotes& notes = {});

  // Under the lock: reads the file again and, when `shown` is still what the
  // readers show for its id there, appends a line of its id with the values
  // given and saves. Otherwise throws FormulaChangedMeanwhile and writes
  // nothing.
  void ModifyCustomFormula(const QString& path, const ShownFormula& shown, const QString& province, const QString& city,
                           int formulaType, const QString& a1, const QString& c, const QString& a1c, const QString& b,
                           const QString& n, EncodingChange change = EncodingChange::Refuse,
                           const LineNotes& notes = {});

  // Under the lock: reads the file again and, when `shown` is still what the
  // readers show for its id there, removes every formula line of the id; a
  // database id (below 50000) is also entered in the hide line. Saves; a
  // formula changed or removed meanwhile throws FormulaChangedMeanwhile and
  // writes nothing; a failed save leaves the lines as the file has them.
  void DeleteCustomFormula(const QString& path, const ShownFormula& shown);

  // What is wrong with the lines, one message per line concerned: a formula
  // line that readers skip (no province, too few fields, an id or kind that
  // is no whole number, a NUL character), bytes that could not be decoded,
  // and one id used by lines of different places. Comes in file order.
  QStringList Problems() const;
  // The problems not returned by an earlier call, so that each is reported
  // once however often the file is read again (and wherever its line has
  // moved meanwhile).
  QStringList TakeNewProblems();

  // Reading rules (file order; comment, blank and skipped lines passed over).
  // Trimmed field 1 of every formula line.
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
  static LineKind Classify(const QString& line);
  // Why readers skip a formula line, or an empty text when they read it.
  static QString SkipReason(const QString& line);
  // The comment line that remembers the highest id, and the id it holds
  // (0 for any other line).
  static QString HighestIdLine(int id);
  static qlonglong RememberedId(const QString& line);

 private:
  // Runs `change` on the lines read again from the file, under the lock, and
  // saves when it returns true, with the highest id remembered.
  void ChangeUnderLock(const QString& path, EncodingChange encodingChange, const std::function<bool()>& change);
  // Throws unless the readers still show `shown` for its id in its place.
  void CheckStillShown(const ShownFormula& shown, const QString& action) const;
  // The highest id from 50001 up that the lines hold or remember; 0: none.
  qlonglong HighestId() const;
  // Writes `highest` into the first remembering line, or a new one at the
  // top, unless it remembers as much already.
  void RememberHighestId(qlonglong highest);
  // Line edits that keep every line's end.
  void InsertLine(qsizetype at, const QString& line);
  void RemoveLine(qsizetype at);
  QString CommonLineEnd() const;
  // The problems with a key that does not change when their line moves.
  std::vector<std::pair<QString, QString>> KeyedProblems() const;
  // Formula lines that readers use.
  bool Readable(const QString& line) const;

  // The line end of each line as read ("\r\n", "\n", or empty for a last
  // line without one); in step with CustomFormulaLines while nobody else
  // has changed their number.
  QStringList lineEnds_;
  // Lines (as decoded, with replacement characters) that held undecodable
  // bytes, with their line numbers in the file.
  QHash<QString, int> undecodable_;
  QSet<QString> reported_;
};
