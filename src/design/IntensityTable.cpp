#include "design/IntensityTable.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "calc/CalcText.h"
#include "common/CsvText.h"
#include "formula/NumberText.h"
#include "store/XlsxWriter.h"

#include <cmath>
#include <functional>

using CalcText::G;

std::vector<double> DefaultReturnPeriods() { return {1, 2, 3, 5, 10, 20, 50, 100}; }
std::vector<double> DefaultDurations() { return {5, 10, 15, 20, 30, 45, 60, 90, 120, 150, 180}; }

std::vector<double> ParseNumberList(const QString& text, const QString& what) {
  std::vector<double> values;
  const QStringList items = text.split(u',');
  for (const QString& item : items) {
    const QString trimmed = item.trimmed();
    double v = 0;
    if (!NumberText::ParseDecimal(trimmed, v) || !std::isfinite(v) || v <= 0)
      throw NimbrelleError(QStringLiteral("%1列表中的\"%2\"不是大于0的数值").arg(what, trimmed));
    values.push_back(v);
  }
  if (values.empty()) throw NimbrelleError(QStringLiteral("%1列表为空").arg(what));
  return values;
}

QString NumberListText(const std::vector<double>& values) {
  QStringList parts;
  for (double v : values) parts << G(v);
  return parts.join(u',');
}

namespace {
QString Fixed(double v, int decimals) {
  return QString::number(NumberText::RoundHalfUp(v, (unsigned char)decimals), 'f', decimals);
}
}  // namespace

QString QText(const IntensityPoint& p) { return p.ok ? Fixed(p.q3(), 3) : QString(); }
QString IText(const IntensityPoint& p) { return p.ok ? Fixed(p.iMmMin(), 4) : QString(); }
QString HText(const IntensityPoint& p, double t) { return p.ok ? Fixed(p.depthMm(t), 2) : QString(); }
QString ShortFormulaTitle(const IntensityPoint& p) { return p.ok ? p.formulaTitle.section(u' ', 0, 0) : QString(); }

IntensityTable BuildIntensityTable(IntensityEngine& engine, const std::vector<double>& periods,
                                   const std::vector<double>& durations, const QDate& date) {
  IntensityTable table;
  table.province = engine.province();
  table.city = engine.city();
  table.method = engine.methodText();
  table.automatic = engine.automatic();
  table.date = date;
  table.periods = periods;
  table.durations = durations;
  table.cells.reserve(periods.size() * durations.size());
  for (double p : periods) {
    for (double t : durations) {
      IntensityPoint point = engine.Evaluate(p, t);
      if (point.ok) {
        bool known = false;
        // A formula with parameters in P or T is one listed formula, whatever
        // numbers its parameters take in each cell.
        for (const auto& use : table.formulasUsed)
          if (use.title == point.formulaTitle) known = true;
        if (!known)
          table.formulasUsed.push_back(
              {point.formulaTitle, point.listedFormula.isEmpty() ? point.formula : point.listedFormula, point.source});
      }
      table.cells.push_back(std::move(point));
    }
  }
  return table;
}

QStringList IntensityTable::notes() const {
  QStringList lines;
  for (std::size_t i = 0; i < periods.size(); ++i)
    for (std::size_t j = 0; j < durations.size(); ++j) {
      const IntensityPoint& c = cell(i, j);
      if (!c.ok)
        lines << QStringLiteral("P=%1年，t=%2分钟：%3")
                     .arg(G(periods[i]), G(durations[j]), WithoutErrorPrefix(c.message));
    }
  return lines;
}

QStringList IntensityTable::headerLines() const {
  QStringList lines;
  lines << QStringLiteral("城市：%1-%2").arg(province, city);
  lines << QStringLiteral("计算方法：%1").arg(method);
  QString lastSource;
  for (const FormulaUse& use : formulasUsed) {
    lines << QStringLiteral("公式：%1  %2").arg(use.title, use.formula);
    // Formulas of one publication name it once.
    if (!CalcText::IsBlank(use.source) && use.source != lastSource) lines << QStringLiteral("出处：%1").arg(use.source);
    lastSource = use.source;
  }
  if (formulasUsed.empty()) lines << QStringLiteral("公式：无（所有格子都没有对应的公式）");
  lines << QStringLiteral("日期：%1").arg(date.toString(Qt::ISODate));
  return lines;
}

QString IntensityTable::RowsCsv() const {
  QString out = QStringLiteral("P,t,q,i,H\n");
  for (std::size_t i = 0; i < periods.size(); ++i)
    for (std::size_t j = 0; j < durations.size(); ++j) {
      const IntensityPoint& c = cell(i, j);
      out += CsvText::Line({G(periods[i]), G(durations[j]), QText(c), IText(c), HText(c, durations[j])}) + u'\n';
    }
  return out;
}

namespace {
struct Grid {
  QString title;
  std::function<QString(const IntensityPoint&, double t)> text;
};
std::vector<Grid> Grids(bool automatic) {
  std::vector<Grid> grids = {
      {QStringLiteral("暴雨强度q (L/(s·ha))"), [](const IntensityPoint& p, double) { return QText(p); }},
      {QStringLiteral("降雨强度i (mm/min)"), [](const IntensityPoint& p, double) { return IText(p); }},
      {QStringLiteral("降雨量H (mm)"), [](const IntensityPoint& p, double t) { return HText(p, t); }},
  };
  if (automatic)
    grids.push_back({QStringLiteral("所用公式"), [](const IntensityPoint& p, double) { return ShortFormulaTitle(p); }});
  return grids;
}
}  // namespace

QString IntensityTable::GridCsv() const {
  QString out = CsvText::Field(QStringLiteral("暴雨强度查算表")) + u'\n';
  for (const QString& line : headerLines()) out += CsvText::Field(line) + u'\n';
  for (const Grid& grid : Grids(automatic)) {
    out += u'\n' + CsvText::Field(grid.title) + u'\n';
    QStringList head{QStringLiteral("t(分钟)\\P(年)")};
    for (double p : periods) head << G(p);
    out += CsvText::Line(head) + u'\n';
    for (std::size_t j = 0; j < durations.size(); ++j) {
      QStringList row{G(durations[j])};
      for (std::size_t i = 0; i < periods.size(); ++i) row << grid.text(cell(i, j), durations[j]);
      out += CsvText::Line(row) + u'\n';
    }
  }
  const QStringList notes = this->notes();
  if (!notes.isEmpty()) {
    out += u'\n' + CsvText::Field(QStringLiteral("注：以下格子没有数值")) + u'\n';
    for (const QString& n : notes) out += CsvText::Field(n) + u'\n';
  }
  return out;
}

void IntensityTable::SaveXlsx(const QString& path) const {
  XlsxWriter book(QStringLiteral("暴雨强度查算表"));
  int row = 0;
  book.writeText(row++, 0, QStringLiteral("暴雨强度查算表"), XlsxWriter::Title);
  for (const QString& line : headerLines()) book.writeText(row++, 0, line);
  const int decimals[3] = {3, 4, 2};
  int g = 0;
  for (const Grid& grid : Grids(automatic)) {
    ++row;
    book.writeText(row++, 0, grid.title, XlsxWriter::Bold);
    book.writeText(row, 0, QStringLiteral("t(分钟)\\P(年)"), XlsxWriter::Header);
    for (std::size_t i = 0; i < periods.size(); ++i)
      book.writeNumber(row, int(i) + 1, periods[i], -1, XlsxWriter::Header);
    ++row;
    for (std::size_t j = 0; j < durations.size(); ++j) {
      book.writeNumber(row, 0, durations[j], -1, XlsxWriter::Header);
      for (std::size_t i = 0; i < periods.size(); ++i) {
        const IntensityPoint& c = cell(i, j);
        if (!c.ok) continue;  // an empty cell, explained in the notes
        if (g == 3) {
          book.writeText(row, int(i) + 1, ShortFormulaTitle(c));
          continue;
        }
        const double value = g == 0 ? c.q3() : g == 1 ? c.iMmMin() : c.depthMm(durations[j]);
        book.writeNumber(row, int(i) + 1, NumberText::RoundHalfUp(value, (unsigned char)decimals[g]), decimals[g]);
      }
      ++row;
    }
    ++g;
  }
  const QStringList notes = this->notes();
  if (!notes.isEmpty()) {
    ++row;
    book.writeText(row++, 0, QStringLiteral("注：以下格子没有数值"), XlsxWriter::Bold);
    for (const QString& n : notes) book.writeText(row++, 0, n);
  }
  book.setColumnWidth(0, 14);
  for (std::size_t i = 0; i < periods.size(); ++i) book.setColumnWidth(int(i) + 1, 11);
  book.save(path);
}
