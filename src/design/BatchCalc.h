#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class StormSession;

// Many catchments at once: each row names a province, a city, optionally a
// formula number, and P, t, k, F, ψ; each is calculated as the window would
// calculate it (without the report). A bad row gets its message and never
// stops the others.
struct BatchRow {
  int line = 0;  // line number in the input file (the header is line 1)
  QString province, city, formula, p, t, k, f, psi;
  // Results
  bool ok = false;
  QString q, flow, formulaTitle, formulaText, message;
};

struct BatchInput {
  std::vector<BatchRow> rows;
};

// Reads the input file's text (already decoded): a header row naming the
// columns province, city, formula, P, t, k, F, psi (any order; formula may be
// left out). Throws NimbrelleError when the header lacks a column.
BatchInput ParseBatchInput(const QString& text);
// Reads and decodes a file (UTF-8 or GBK). Throws NimbrelleError.
BatchInput ReadBatchFile(const QString& path);

class BatchCalculator {
 public:
  explicit BatchCalculator(StormSession& session) : session_(session) {}
  // Calculates every row. `progress(done, total)` runs after each row; when
  // it returns false the run stops and the rows not reached say so in their
  // message. Returns the number of rows without a result.
  int Run(std::vector<BatchRow>& rows, const std::function<bool(int, int)>& progress = {});
  // Calculates one row.
  void RunRow(BatchRow& row);

 private:
  // Loads the row's city into the session unless it is loaded; false with
  // the row's message when the province or city is not listed.
  bool choose(const QString& province, const QString& city, QString& message);
  StormSession& session_;
  QString chosenProvince_;  // as the rows name them
  QString chosenCity_;
  QString provinceName_;  // as the lists name them
  QStringList cities_;
  QStringList captions_;
};

// "province,city,formula,P,t,k,F,psi,q,Q,formula_title,formula_text,message":
// the input's columns first, so the output reads back in as input.
QString BatchOutputCsv(const std::vector<BatchRow>& rows);
// Writes the output with a byte-order mark, atomically. Throws NimbrelleError.
void SaveBatchOutput(const QString& path, const std::vector<BatchRow>& rows);
