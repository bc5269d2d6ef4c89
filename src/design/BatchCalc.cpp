/*
 * Turns a CSV table of catchments into storm intensities and flows by driving one StormSession row
 * after row, then writes inputs and results out as CSV. ParseBatchInput maps the header to columns
 * and keeps each value as trimmed text. Run picks the order, RunRow calculates one row, and choose
 * moves the session to that row's city. The session's view and the remembered province and city
 * are shared from row to row, so they must stay in step. Problems with the whole file throw
 * NimbrelleError, while one raised during a row's calculation ends up in that row's message.
 */
#include "design/BatchCalc.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "browse/ChineseOrder.h"
#include "calc/CalcFailureText.h"
#include "calc/CalcText.h"
#include "common/CsvText.h"
#include "formula/NumberText.h"
#include "session/StormSession.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>

using CalcText::G;

namespace {
// The order is a contract: ParseBatchInput addresses these names by position, so index 2 is the
// optional formula and indexes 3 and 6 are shown in upper case in error texts. Moving an entry
// means changing those numbers and the field() calls too.
const QStringList kColumns = {QStringLiteral("province"), QStringLiteral("city"), QStringLiteral("formula"),
                              QStringLiteral("p"),        QStringLiteral("t"),    QStringLiteral("k"),
                              QStringLiteral("f"),        QStringLiteral("psi")};
}  // namespace

BatchInput ParseBatchInput(const QString& text) {
  const std::vector<CsvText::Record> records = CsvText::ParseRecords(text);
  if (records.empty()) throw NimbrelleError(QStringLiteral("输入文件是空的，至少需要一行表头"));
  const QStringList& header = records.front().fields;
  const auto columnName = [](int c) {
    return c == 3 ? QStringLiteral("P") : c == 6 ? QStringLiteral("F") : kColumns.at(c);
  };
  int column[8];
  for (int c = 0; c < 8; ++c) {
    column[c] = -1;
    // The scan runs on after a match, since only then can a second column of the same name be
    // noticed. Positions are reported from 1: matches at indexes 0 and 3 read as columns 1 and 4.
    for (int i = 0; i < header.size(); ++i) {
      if (header.at(i).trimmed().compare(kColumns.at(c), Qt::CaseInsensitive) != 0) continue;
      // Two columns of one name: either could be meant.
      if (column[c] >= 0)
        throw NimbrelleError(QStringLiteral("输入文件的表头中\"%1\"列出现了两次（第%2列和第%3列）")
                                 .arg(columnName(c))
                                 .arg(column[c] + 1)
                                 .arg(i + 1));
      column[c] = i;
    }
    // Every column but the formula number is needed.
    if (column[c] < 0 && c != 2)
      throw NimbrelleError(QStringLiteral("输入文件的表头缺少\"%1\"列（表头应为 province,city,formula,P,t,k,F,psi）")
                               .arg(columnName(c)));
  }
  BatchInput input;
  for (std::size_t r = 1; r < records.size(); ++r) {
    const QStringList& rec = records[r].fields;
    // An absent formula column and a record shorter than the header both give an empty string, so
    // a short row is kept and judged later, in RunRow.
    const auto field = [&](int c) { return column[c] < 0 ? QString() : rec.value(column[c]).trimmed(); };
    BatchRow row;
    row.line = records[r].line;
    row.province = field(0);
    row.city = field(1);
    row.formula = field(2);
    row.p = field(3);
    row.t = field(4);
    row.k = field(5);
    row.f = field(6);
    row.psi = field(7);
    input.rows.push_back(row);
  }
  return input;
}

BatchInput ReadBatchFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw NimbrelleError(QStringLiteral("无法读取文件\"%1\"：%2").arg(path, FileErrorText(file, FileAccess::Read)));
  return ParseBatchInput(CsvText::Decode(file.readAll()));
}

// Reloads only what differs from the previous row. The remembered names are set after the session
// call returns, so a call that throws is never recorded as loaded.
bool BatchCalculator::choose(const QString& province, const QString& city, QString& message) {
  ViewState& view = session_.view;
  if (province != chosenProvince_ || view.provinceIndex < 0) {
    const int p = IndexOfName(view.provinces, province);
    if (p < 0) {
      message = QStringLiteral("没有找到省份：%1").arg(province);
      return false;
    }
    view.provinceIndex = p;
    session_.selectProvince();
    chosenProvince_ = province;
    // Forgetting the city forces the next test to select again, even when two provinces have a
    // city of the same name. RunRow has already turned away empty city names, so the cleared value
    // can't match.
    chosenCity_.clear();
  }
  if (city != chosenCity_) {
    const int c = IndexOfName(view.cities, city);
    if (c < 0) {
      message = QStringLiteral("%1没有找到城市：%2").arg(province, city);
      return false;
    }
    view.cityIndex = c;
    session_.selectCity();
    chosenCity_ = city;
  }
  return true;
}

// Results of an earlier run are wiped first, and ok stays false until the calculation has
// succeeded, so each early return leaves a failed row with its message.
void BatchCalculator::RunRow(BatchRow& row) {
  row.ok = false;
  row.q.clear();
  row.flow.clear();
  row.formulaTitle.clear();
  row.formulaText.clear();
  row.message.clear();
  ViewState& view = session_.view;
  try {
    if (row.province.isEmpty() || row.city.isEmpty()) {
      row.message = QStringLiteral("没有填写省份或城市");
      return;
    }
    if (!choose(row.province, row.city, row.message)) return;
    const auto& records = session_.calc.formulaItemRecords;
    int index = 0;
    if (!row.formula.isEmpty()) {
      bool ok = false;
      const int number = row.formula.toInt(&ok);
      // Formula numbers count from 1 in the file and from 0 in the session: with three records,
      // "3" gives index 2, while "0", "4" and "abc" are refused. An empty field keeps index 0, the
      // first formula.
      if (!ok || number < 1 || number > int(records.size())) {
        row.message = QStringLiteral("%1-%2没有第%3个公式").arg(row.province, row.city, row.formula);
        return;
      }
      index = number - 1;
    }
    // Reached with no records only when the formula field was empty, because any number given has
    // already failed the range test above.
    if (records.empty()) {
      row.message = QStringLiteral("%1-%2没有可用的公式").arg(row.province, row.city);
      return;
    }
    view.formulaIndex = index;
    view.inputs = {row.p, row.t, row.k, row.f, row.psi};
    const CalcOutcome outcome = session_.CalculateStorm();
    if (auto why = CalcFailureText(outcome, view)) {
      row.message = *why;
      return;
    }
    const StormCalc& calc = session_.calc;
    row.ok = true;
    row.q = G(NumberText::RoundHalfUp(calc.LastIntensity, 3));
    row.flow = G(calc.LastFlow);
    row.formulaTitle = view.formulaItems.value(view.formulaIndex);
    if (view.panel.mode == PanelMode::Plain)
      row.formulaText = QStringLiteral("直接查表");
    else if (calc.CurrentFormula)
      row.formulaText = calc.CurrentFormula->A_显示公式;
  } catch (const NimbrelleError& e) {
    // A failing city choice leaves the lists in a state of their own: choose afresh.
    chosenProvince_.clear();
    chosenCity_.clear();
    row.message = ErrorText(e);
  }
}

int BatchCalculator::Run(std::vector<BatchRow>& rows, const std::function<bool(int, int)>& progress) {
  // Rows of one city are calculated together: choosing a city reloads its
  // formulas, which costs more than the calculation itself. The rows keep
  // their places in the output.
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Only an index list is sorted. Rows for cities A, B, A run as 0, 2, 1, and the stable sort
  // keeps rows of one city in file order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int byProvince = QString::compare(rows[a].province, rows[b].province);
    return byProvince != 0 ? byProvince < 0 : QString::compare(rows[a].city, rows[b].city) < 0;
  });
  int failed = 0;
  const int total = int(rows.size());
  for (int done = 0; done < total; ++done) {
    BatchRow& row = rows[order[std::size_t(done)]];
    RunRow(row);
    if (!row.ok) ++failed;
    if (progress && !progress(done + 1, total)) {
      // A stopped run says so in every row it did not reach.
      for (int rest = done + 1; rest < total; ++rest) {
        // Unreached rows count as failed: stopping after the second of five rows marks three more.
        // A stop requested after the last row marks none.
        BatchRow& skipped = rows[order[std::size_t(rest)]];
        skipped.ok = false;
        skipped.message = QStringLiteral("已取消，未计算");
        ++failed;
      }
      break;
    }
  }
  return failed;
}

QString BatchOutputCsv(const std::vector<BatchRow>& rows) {
  QString out = QStringLiteral("province,city,formula,P,t,k,F,psi,q,Q,formula_title,formula,message\n");
  for (const BatchRow& r : rows) {
    const QStringList fields = {r.province, r.city, r.formula,      r.p,           r.t,      r.k, r.f, r.psi,
                                r.q,        r.flow, r.formulaTitle, r.formulaText, r.message};
    QStringList safe;
    for (const QString& f : fields) safe << CsvText::SafeField(f);
    out += safe.join(u',') + u'\n';
  }
  return out;
}

void SaveBatchOutput(const QString& path, const std::vector<BatchRow>& rows) {
  // A failed open, short write or failed commit all end in the same exception. QSaveFile replaces
  // the target only on commit, so an existing file survives a failure.
  const QByteArray bytes = CsvText::EncodeWithBom(BatchOutputCsv(rows));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw NimbrelleError(QStringLiteral("无法保存文件\"%1\"：%2").arg(path, FileErrorText(file, FileAccess::Write)));
}
