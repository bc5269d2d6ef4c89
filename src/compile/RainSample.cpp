#include "compile/RainSample.h"

#include "base/NimbrelleError.h"
#include "formula/NumberText.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>

namespace {

QString G(double v) { return NumberText::Plain(v); }

// A comment line: its first non-blank cell begins with "#".
bool IsComment(const CsvText::Record& r) {
  for (const QString& f : r.fields) {
    const QString t = f.trimmed();
    if (t.isEmpty()) continue;
    return t.startsWith(u'#');
  }
  return false;
}

// The unit a comment states ("# 单位：mm", "# unit = mm/min"), or Unstated.
SampleUnit UnitOfComment(const CsvText::Record& r) {
  static const QRegularExpression re(QStringLiteral("(单位|unit)\\s*[:：=]?\\s*(mm\\s*/\\s*min|mm)(?![a-z/])"),
                                     QRegularExpression::CaseInsensitiveOption);
  const auto m = re.match(r.fields.join(u','));
  if (!m.hasMatch()) return SampleUnit::Unstated;
  return m.captured(2).contains(u'/') ? SampleUnit::IntensityMmPerMin : SampleUnit::DepthMm;
}

struct Layout {
  int headerLine = 0;
  int headerColumns = 0;
  QString firstHeader;
  std::vector<double> durations;  // in column order
  std::vector<int> columns;       // the field index of each duration
  std::vector<QString> headers;   // as written, for messages
  SampleUnit unit = SampleUnit::Unstated;
  std::vector<const CsvText::Record*> body;
};

// The header, the duration columns, the unit and the body rows.
Layout ReadLayout(const std::vector<CsvText::Record>& rows, SampleUnit option, bool table) {
  Layout l;
  SampleUnit stated = SampleUnit::Unstated;
  int statedLine = 0;
  std::size_t i = 0;
  for (; i < rows.size(); ++i) {
    if (!IsComment(rows[i])) break;
    const SampleUnit u = UnitOfComment(rows[i]);
    if (u == SampleUnit::Unstated) continue;
    if (stated != SampleUnit::Unstated && u != stated)
      throw NimbrelleError(QStringLiteral("第%1行与第%2行说明的单位不同（%3、%4）")
                               .arg(statedLine)
                               .arg(rows[i].line)
                               .arg(UnitText(stated), UnitText(u)));
    stated = u;
    statedLine = rows[i].line;
  }
  if (i == rows.size()) throw NimbrelleError(QStringLiteral("文件中没有数据"));
  if (option != SampleUnit::Unstated && stated != SampleUnit::Unstated && option != stated)
    throw NimbrelleError(QStringLiteral("文件第%1行说明单位为%2，与指定的单位%3不同，请确认后再试")
                             .arg(statedLine)
                             .arg(UnitText(stated), UnitText(option)));
  l.unit = option != SampleUnit::Unstated ? option : stated;
  if (l.unit == SampleUnit::Unstated)
    throw NimbrelleError(
        QStringLiteral("没有说明数值的单位：请在文件开头加一行“# 单位：mm”（各历时的雨量）或“# 单位：mm/min”（雨强），"
                       "或另行指定单位"));

  const CsvText::Record& header = rows[i];
  l.headerLine = header.line;
  l.headerColumns = int(header.fields.size());
  l.firstHeader = header.fields.value(0).trimmed();
  static const QRegularExpression yearHeader(QStringLiteral("^(年份?|year)(\\s*[(（].*[)）])?$"),
                                             QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression periodHeader(QStringLiteral("^(P|重现期P?|T)(\\s*[(（].*[)）])?$"),
                                               QRegularExpression::CaseInsensitiveOption);
  const bool looksYear = yearHeader.match(l.firstHeader).hasMatch();
  const bool looksPeriod = periodHeader.match(l.firstHeader).hasMatch();
  if (table && !looksPeriod) {
    if (looksYear)
      throw NimbrelleError(QStringLiteral("第%1行第一列是“%2”：这是逐年的样本，不是i–t–P表，应按样本读取")
                               .arg(l.headerLine)
                               .arg(l.firstHeader));
    throw NimbrelleError(
        QStringLiteral("第%1行第一列的表头应为“P”（重现期，年），而不是“%2”").arg(l.headerLine).arg(l.firstHeader));
  }
  if (!table && !looksYear) {
    if (looksPeriod)
      throw NimbrelleError(QStringLiteral("第%1行第一列是“%2”：这是一张i–t–P表，不是逐年的样本，应按表读取")
                               .arg(l.headerLine)
                               .arg(l.firstHeader));
    throw NimbrelleError(
        QStringLiteral("第%1行第一列的表头应为“年份”（或year），而不是“%2”").arg(l.headerLine).arg(l.firstHeader));
  }

  // A column whose header and every cell are empty is a spreadsheet's trailing comma.
  const auto columnUsed = [&](int col) {
    for (std::size_t k = i; k < rows.size(); ++k)
      if (!rows[k].fields.value(col).trimmed().isEmpty()) return true;
    return false;
  };
  std::map<double, QString> seen;
  for (int col = 1; col < int(header.fields.size()); ++col) {
    const QString text = header.fields.at(col).trimmed();
    if (text.isEmpty()) {
      if (!columnUsed(col)) continue;
      throw NimbrelleError(QStringLiteral("第%1行第%2列缺少表头（历时，分钟）").arg(l.headerLine).arg(col + 1));
    }
    double minutes = 0;
    if (!ParseDurationHeader(text, minutes))
      throw NimbrelleError(QStringLiteral("第%1行第%2列的表头“%3”不是历时：应写分钟数，如“5”或“5min”")
                               .arg(l.headerLine)
                               .arg(col + 1)
                               .arg(text));
    if (minutes <= 0 || minutes > kMaxDuration)
      throw NimbrelleError(QStringLiteral("第%1行的历时“%2”超出范围：应大于0且不超过%3分钟")
                               .arg(l.headerLine)
                               .arg(text)
                               .arg(kMaxDuration));
    if (auto at = seen.find(minutes); at != seen.end())
      throw NimbrelleError(QStringLiteral("第%1行的历时“%2”与“%3”重复").arg(l.headerLine).arg(at->second, text));
    seen[minutes] = text;
    l.durations.push_back(minutes);
    l.columns.push_back(col);
    l.headers.push_back(text);
  }
  if (int(l.durations.size()) < kMinDurations)
    throw NimbrelleError(
        QStringLiteral("只有%1个历时，至少需要%2个（通常为5、10、15、20、30、45、60、90、120、150、180分钟）")
            .arg(l.durations.size())
            .arg(kMinDurations));
  for (std::size_t k = i + 1; k < rows.size(); ++k)
    if (!IsComment(rows[k])) l.body.push_back(&rows[k]);
  return l;
}

// The number in a cell, or an error naming the row and the column.
double Cell(const Layout& l, const CsvText::Record& row, std::size_t d, const QString& rowName) {
  const QString text = row.fields.value(l.columns[d]).trimmed();
  const QString where = QStringLiteral("第%1行（%2）“%3”列").arg(row.line).arg(rowName, l.headers[d]);
  if (text.isEmpty()) throw NimbrelleError(where + QStringLiteral("缺少数值"));
  double v = 0;
  if (!NumberText::ParseDecimal(text, v)) throw NimbrelleError(where + QStringLiteral("“%1”不是数值").arg(text));
  if (v < 0) throw NimbrelleError(where + QStringLiteral("的数值%1小于0").arg(text));
  return v;
}

// A row holds nothing beyond the header's columns.
void CheckWidth(const Layout& l, const CsvText::Record& row) {
  const int headerColumns = l.headerColumns;
  for (int col = headerColumns; col < int(row.fields.size()); ++col)
    if (!row.fields.at(col).trimmed().isEmpty())
      throw NimbrelleError(QStringLiteral("第%1行第%2列“%3”在表头之外：表头只有%4列")
                               .arg(row.line)
                               .arg(col + 1)
                               .arg(row.fields.at(col).trimmed())
                               .arg(headerColumns));
}

// Depths of one row, in order of duration: they may not fall as the duration grows.
void CheckDepths(const Layout& l, const CsvText::Record& row, const QString& rowName,
                 const std::vector<std::size_t>& order, const std::vector<double>& depth) {
  for (std::size_t k = 1; k < order.size(); ++k) {
    const std::size_t a = order[k - 1];
    const std::size_t b = order[k];
    // Numbers as written: a rounding of the file's last digit is no fault.
    if (depth[b] < depth[a] * (1 - 1e-9) - 1e-9) {
      const bool depthFile = l.unit == SampleUnit::DepthMm;
      throw NimbrelleError(
          QStringLiteral("第%1行（%2）“%3”列：%4分钟的雨量%5mm小于%6分钟的%7mm，雨量不会随历时增长而减少%8")
              .arg(row.line)
              .arg(rowName, l.headers[b], G(l.durations[b]), G(NumberText::RoundHalfUp(depth[b], 3)), G(l.durations[a]),
                   G(NumberText::RoundHalfUp(depth[a], 3)))
              .arg(depthFile ? QStringLiteral("（若文件中是雨强，单位应为mm/min）") : QString()));
    }
  }
}

std::vector<std::size_t> DurationOrder(const std::vector<double>& durations) {
  std::vector<std::size_t> order(durations.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return durations[a] < durations[b]; });
  return order;
}

std::vector<double> Sorted(const std::vector<double>& durations, const std::vector<std::size_t>& order) {
  std::vector<double> out;
  for (std::size_t k : order) out.push_back(durations[k]);
  return out;
}

}  // namespace

QString UnitText(SampleUnit unit) {
  switch (unit) {
    case SampleUnit::DepthMm: return QStringLiteral("mm");
    case SampleUnit::IntensityMmPerMin: return QStringLiteral("mm/min");
    case SampleUnit::Unstated: break;
  }
  return QString();
}

SampleUnit UnitFromText(const QString& text) {
  QString t = text.trimmed().toLower();
  t.remove(u' ');
  if (t == QLatin1String("mm")) return SampleUnit::DepthMm;
  if (t == QLatin1String("mm/min")) return SampleUnit::IntensityMmPerMin;
  return SampleUnit::Unstated;
}

int RainSample::firstYear() const { return years.empty() ? 0 : *std::min_element(years.begin(), years.end()); }
int RainSample::lastYear() const { return years.empty() ? 0 : *std::max_element(years.begin(), years.end()); }

bool ParseDurationHeader(const QString& text, double& minutes) {
  static const QRegularExpression re(
      QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)\\s*(min|mins|minute|minutes|分钟|分|m|')?$"),
      QRegularExpression::CaseInsensitiveOption);
  const auto m = re.match(text.trimmed());
  if (!m.hasMatch()) return false;
  return NumberText::ParseDecimal(m.captured(1), minutes);
}

RainSample ReadRainSample(const std::vector<CsvText::Record>& rows, SampleUnit unit) {
  const Layout l = ReadLayout(rows, unit, false);
  const std::vector<std::size_t> order = DurationOrder(l.durations);
  RainSample s;
  s.unitRead = l.unit;
  s.durations = Sorted(l.durations, order);
  s.intensity.assign(s.durations.size(), {});
  std::map<int, int> yearLine;
  int risingRows = 0;
  for (const CsvText::Record* row : l.body) {
    const QString yearText = row->fields.value(0).trimmed();
    if (yearText.isEmpty()) throw NimbrelleError(QStringLiteral("第%1行缺少年份").arg(row->line));
    double yearValue = 0;
    if (!NumberText::ParseDecimal(yearText, yearValue) || yearValue != std::floor(yearValue) || yearValue < 1000 ||
        yearValue > 9999)
      throw NimbrelleError(QStringLiteral("第%1行的年份“%2”不是四位数的年份").arg(row->line).arg(yearText));
    const int year = int(yearValue);
    if (auto at = yearLine.find(year); at != yearLine.end())
      throw NimbrelleError(QStringLiteral("第%1行的年份%2与第%3行重复：每年只能有一行（年最大值）")
                               .arg(row->line)
                               .arg(year)
                               .arg(at->second));
    yearLine[year] = row->line;
    CheckWidth(l, *row);
    const QString rowName = QStringLiteral("%1年").arg(year);
    std::vector<double> value(l.durations.size());
    std::vector<double> depth(l.durations.size());
    for (std::size_t d = 0; d < l.durations.size(); ++d) {
      value[d] = Cell(l, *row, d, rowName);
      depth[d] = l.unit == SampleUnit::DepthMm ? value[d] : value[d] * l.durations[d];
    }
    CheckDepths(l, *row, rowName, order, depth);
    if (l.unit == SampleUnit::IntensityMmPerMin && value[order.back()] > value[order.front()]) ++risingRows;
    s.years.push_back(year);
    for (std::size_t k = 0; k < order.size(); ++k) s.intensity[k].push_back(depth[order[k]] / s.durations[k]);
  }
  const int n = s.yearCount();
  // Intensities of the longest duration above those of the shortest in most
  // years: these are depths, and read as intensities every figure would be
  // far too large.
  if (n > 0 && risingRows * 2 > n)
    throw NimbrelleError(
        QStringLiteral("%1年中有%2年的%3分钟数值大于%4分钟的数值：这像是雨量（mm）而不是雨强，请检查单位")
            .arg(n)
            .arg(risingRows)
            .arg(G(s.durations.back()), G(s.durations.front())));
  if (n < kMinYears)
    throw NimbrelleError(QStringLiteral("只有%1年的资料，至少需要%2年（年最大值法宜有%3年以上，最好%4年以上）")
                             .arg(n)
                             .arg(kMinYears)
                             .arg(kWarnYears)
                             .arg(kGoodYears));
  if (n < kWarnYears)
    s.warnings << QStringLiteral("只有%1年的资料：年最大值法至少需要%2年，结果仅供参考").arg(n).arg(kWarnYears);
  else if (n < kGoodYears)
    s.warnings << QStringLiteral("共%1年的资料：宜用%2年以上的资料").arg(n).arg(kGoodYears);
  const int span = s.lastYear() - s.firstYear() + 1;
  if (span > n)
    s.warnings << QStringLiteral("%1–%2年中缺%3年的资料").arg(s.firstYear()).arg(s.lastYear()).arg(span - n);
  for (std::size_t d = 0; d < s.durations.size(); ++d) {
    const auto [lo, hi] = std::minmax_element(s.intensity[d].begin(), s.intensity[d].end());
    if (*hi - *lo <= 1e-12 * std::max(1.0, *hi))
      throw NimbrelleError(QStringLiteral("%1分钟的各年数值全部相同，无法进行频率分析").arg(G(s.durations[d])));
  }
  return s;
}

GivenFrequencyTable ReadFrequencyTable(const std::vector<CsvText::Record>& rows, SampleUnit unit) {
  const Layout l = ReadLayout(rows, unit, true);
  const std::vector<std::size_t> order = DurationOrder(l.durations);
  GivenFrequencyTable t;
  t.unitRead = l.unit;
  t.durations = Sorted(l.durations, order);
  std::map<double, int> periodLine;
  std::map<double, std::vector<double>> byPeriod;
  for (const CsvText::Record* row : l.body) {
    const QString text = row->fields.value(0).trimmed();
    double p = 0;
    if (text.isEmpty()) throw NimbrelleError(QStringLiteral("第%1行缺少重现期P").arg(row->line));
    if (!NumberText::ParseDecimal(text, p) || p < 1 || p > 10000)
      throw NimbrelleError(QStringLiteral("第%1行的重现期“%2”有误：应为1至10000年").arg(row->line).arg(text));
    if (auto at = periodLine.find(p); at != periodLine.end())
      throw NimbrelleError(QStringLiteral("第%1行的重现期%2年与第%3行重复").arg(row->line).arg(G(p)).arg(at->second));
    periodLine[p] = row->line;
    CheckWidth(l, *row);
    const QString rowName = QStringLiteral("P=%1年").arg(G(p));
    std::vector<double> depth(l.durations.size());
    std::vector<double> intensity(l.durations.size());
    for (std::size_t d = 0; d < l.durations.size(); ++d) {
      const double v = Cell(l, *row, d, rowName);
      if (v <= 0)
        throw NimbrelleError(
            QStringLiteral("第%1行（%2）“%3”列的数值应大于0").arg(row->line).arg(rowName, l.headers[d]));
      depth[d] = l.unit == SampleUnit::DepthMm ? v : v * l.durations[d];
    }
    CheckDepths(l, *row, rowName, order, depth);
    for (std::size_t k = 0; k < order.size(); ++k) intensity[k] = depth[order[k]] / t.durations[k];
    byPeriod[p] = intensity;
  }
  if (byPeriod.size() < 1) throw NimbrelleError(QStringLiteral("表中没有数据行"));
  for (auto& [p, row] : byPeriod) {
    t.periods.push_back(p);
    t.intensity.push_back(row);
  }
  for (std::size_t k = 1; k < t.periods.size(); ++k)
    for (std::size_t d = 0; d < t.durations.size(); ++d)
      if (t.intensity[k][d] < t.intensity[k - 1][d]) {
        t.warnings << QStringLiteral("%1分钟的雨强在P=%2年（第%3行）小于P=%4年：雨强应随重现期增大")
                          .arg(G(t.durations[d]), G(t.periods[k]))
                          .arg(periodLine[t.periods[k]])
                          .arg(G(t.periods[k - 1]));
        break;
      }
  return t;
}
