#include "design/BatchCalc.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "browse/ChineseOrder.h"
#include "browse/StormBrowser.h"
#include "calc/CalcFailureText.h"
#include "calc/CalcText.h"
#include "common/CsvText.h"
#include "formula/NumberText.h"
#include "session/StormSession.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <algorithm>

using CalcText::G;

namespace {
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
  input.rows.reserve(records.size() - 1);
  for (std::size_t r = 1; r < records.size(); ++r) {
    const QStringList& rec = records[r].fields;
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
    input.rows.push_back(std::move(row));
  }
  return input;
}

BatchInput ReadBatchFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw NimbrelleError(QStringLiteral("无法读取文件\"%1\"：%2").arg(path, FileErrorText(file, FileAccess::Read)));
  return ParseBatchInput(CsvText::Decode(file.readAll()));
}

bool BatchCalculator::choose(const QString& province, const QString& city, QString& message) {
  if (province != chosenProvince_ || provinceName_.isEmpty()) {
    const int p = IndexOfName(session_.view.provinces, province);
    if (p < 0) {
      message = QStringLiteral("没有找到省份：%1").arg(province);
      return false;
    }
    provinceName_ = session_.view.provinces.at(p);
    cities_ = session_.citiesOf(provinceName_);
    chosenProvince_ = province;
    chosenCity_.clear();
  }
  if (city != chosenCity_) {
    const int c = IndexOfName(cities_, city);
    if (c < 0) {
      message = QStringLiteral("%1没有找到城市：%2").arg(province, city);
      return false;
    }
    chosenCity_.clear();
    captions_ = FormulaCaptions(session_.loadCity(provinceName_, cities_.at(c)));
    chosenCity_ = city;
  }
  return true;
}

void BatchCalculator::RunRow(BatchRow& row) {
  row.ok = false;
  row.q.clear();
  row.flow.clear();
  row.formulaTitle.clear();
  row.formulaText.clear();
  row.message.clear();
  try {
    if (row.province.isEmpty() || row.city.isEmpty()) {
      row.message = QStringLiteral("没有填写省份或城市");
      return;
    }
    if (!choose(row.province, row.city, row.message)) return;
    const LoadedCity& city = session_.city;
    // The items of the city's formula list (a city calculated automatically
    // ends with the result slot).
    int index = 0;
    if (!row.formula.isEmpty()) {
      bool ok = false;
      const int number = row.formula.toInt(&ok);
      if (!ok || number < 1 || number > int(captions_.size())) {
        row.message = QStringLiteral("%1-%2没有第%3个公式").arg(row.province, row.city, row.formula);
        return;
      }
      index = number - 1;
    }
    if (captions_.isEmpty()) {
      row.message = QStringLiteral("%1-%2没有可用的公式").arg(row.province, row.city);
      return;
    }
    const InputReading reading = ReadInputs({row.p, row.t, row.k, row.f, row.psi}, city.city());
    if (reading.failure) {
      row.message = reading.failure->message;
      return;
    }
    const CalcResult result = session_.calculate(index, reading.values, false);
    if (auto why = CalcFailureText(result.failure)) {
      row.message = *why;
      return;
    }
    row.ok = true;
    // A value outside the formula's stated range is given with the warning.
    row.message = result.warnings.join(QStringLiteral(" "));
    row.q = G(result.q3);
    row.flow = G(result.Q);
    row.formulaTitle = UsedFormulaCaption(captions_, result.intensity, result.inputs.P);
    if (result.intensity.path == IntensityPath::TableCell)
      row.formulaText = QStringLiteral("直接查表");
    else if (result.intensity.notation)
      row.formulaText = result.intensity.notation->display;
  } catch (const NimbrelleError& e) {
    // A failing city choice leaves no city loaded: choose afresh.
    chosenProvince_.clear();
    chosenCity_.clear();
    provinceName_.clear();
    row.message = ErrorText(e);
  }
}

int BatchCalculator::Run(std::vector<BatchRow>& rows, const std::function<bool(int, int)>& progress) {
  // Rows of one city are calculated together: loading a city costs more
  // than the calculation itself. The rows keep their places in the output.
  // The order is the cities' sorted order, as before; a hash groups the rows
  // so that the names are compared once per city, not once per row.
  QHash<std::pair<QString, QString>, std::size_t> groupOf;
  std::vector<std::pair<QString, QString>> names;
  std::vector<std::size_t> group(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::pair<QString, QString> key{rows[i].province, rows[i].city};
    auto at = groupOf.constFind(key);
    if (at == groupOf.constEnd()) {
      at = groupOf.insert(key, names.size());
      names.push_back(std::move(key));
    }
    group[i] = *at;
  }
  std::vector<std::size_t> byName(names.size());
  for (std::size_t g = 0; g < byName.size(); ++g) byName[g] = g;
  std::sort(byName.begin(), byName.end(), [&](std::size_t a, std::size_t b) {
    const int byProvince = QString::compare(names[a].first, names[b].first);
    return byProvince != 0 ? byProvince < 0 : QString::compare(names[a].second, names[b].second) < 0;
  });
  std::vector<std::size_t> rank(names.size());
  for (std::size_t r = 0; r < byName.size(); ++r) rank[byName[r]] = r;
  std::vector<std::size_t> groupSize(names.size(), 0);
  for (std::size_t i = 0; i < rows.size(); ++i) ++groupSize[rank[group[i]]];
  std::vector<std::size_t> start(groupSize.size() + 1, 0);
  for (std::size_t g = 0; g < groupSize.size(); ++g) start[g + 1] = start[g] + groupSize[g];
  std::vector<std::size_t> order(rows.size());
  // Within a city the rows keep their order, as the stable sort kept it.
  for (std::size_t i = 0; i < rows.size(); ++i) order[start[rank[group[i]]]++] = i;
  int failed = 0;
  const int total = int(rows.size());
  for (int done = 0; done < total; ++done) {
    BatchRow& row = rows[order[std::size_t(done)]];
    RunRow(row);
    if (!row.ok) ++failed;
    if (progress && !progress(done + 1, total)) {
      // A stopped run says so in every row it did not reach.
      for (int rest = done + 1; rest < total; ++rest) {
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
  // Every column has its own name, so that the output reads back in as input.
  QString out = QStringLiteral("province,city,formula,P,t,k,F,psi,q,Q,formula_title,formula_text,message\n");
  out.reserve(out.size() + qsizetype(rows.size()) * 96);
  for (const BatchRow& r : rows) {
    const QString* fields[] = {&r.province, &r.city, &r.formula,      &r.p,           &r.t,      &r.k, &r.f, &r.psi,
                               &r.q,        &r.flow, &r.formulaTitle, &r.formulaText, &r.message};
    bool first = true;
    for (const QString* f : fields) {
      if (!first) out += u',';
      first = false;
      out += CsvText::SafeField(*f);
    }
    out += u'\n';
  }
  return out;
}

void SaveBatchOutput(const QString& path, const std::vector<BatchRow>& rows) {
  const QByteArray bytes = CsvText::EncodeWithBom(BatchOutputCsv(rows));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw NimbrelleError(QStringLiteral("无法保存文件\"%1\"：%2").arg(path, FileErrorText(file, FileAccess::Write)));
}
