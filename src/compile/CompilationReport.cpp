#include "compile/CompilationReport.h"

#include "base/NimbrelleError.h"
#include "formula/Notation.h"
#include "formula/NumberText.h"
#include "store/XlsxWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cmath>

namespace {

QString G(double v) { return NumberText::Plain(v); }
QString Fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }
// JSON numbers with the digits that mean something, not binary noise.
double Round(double v, int decimals) {
  const double m = std::pow(10.0, decimals);
  return std::round(v * m) / m;
}

QString PadLeft(const QString& text, int width) {
  return QString(std::max(0, width - DisplayWidth(text)), u' ') + text;
}
QString PadRight(const QString& text, int width) {
  return text + QString(std::max(0, width - DisplayWidth(text)), u' ');
}

// Aligned columns: the first `left` left-aligned, the others right-aligned.
QString Columns(const QList<QStringList>& rows, int left = 1) {
  QList<int> widths;
  for (const QStringList& row : rows)
    for (qsizetype c = 0; c < row.size(); ++c) {
      if (widths.size() <= c) widths << 0;
      widths[c] = std::max(widths[c], DisplayWidth(row.at(c)));
    }
  QString out;
  for (const QStringList& row : rows) {
    QString line = QStringLiteral("  ");
    for (qsizetype c = 0; c < row.size(); ++c) {
      if (c > 0) line += QStringLiteral("  ");
      line += c < left ? PadRight(row.at(c), widths[c]) : PadLeft(row.at(c), widths[c]);
    }
    while (line.endsWith(u' ')) line.chop(1);
    out += line + u'\n';
  }
  return out;
}

QString AccuracyRows(const AccuracyTest& a) {
  QList<QStringList> rows{{QStringLiteral("P(年)"), QStringLiteral("绝对均方差(mm/min)"),
                           QStringLiteral("相对均方差(%)"), QStringLiteral("最大偏差(%)")}};
  for (const PeriodAccuracy& p : a.periods)
    rows << QStringList{G(p.P) + (p.P < kTestPMin || p.P > kTestPMax ? QStringLiteral("*") : QString()),
                        Fixed(p.absolute, 4), Fixed(p.relative, 2), Fixed(p.largestError, 2)};
  rows << QStringList{QStringLiteral("平均(2–20年)"), Fixed(a.meanAbsolute, 4), Fixed(a.meanRelative, 2), QString()};
  QString out = Columns(rows);
  bool outside = false;
  for (const PeriodAccuracy& p : a.periods)
    if (p.P < kTestPMin || p.P > kTestPMax) outside = true;
  if (outside) out += QStringLiteral("  *不在2–20年之内，不计入平均\n");
  return out;
}

QString GeneralSection(const QString& heading, const GeneralResult& g) {
  const GeneralFormula& f = g.formula;
  QString out = heading + u'\n';
  TFormulaObject record;
  record.Formula_Type = FormulaKind::Q_One_Lg;
  record.a1 = CoefficientText(f.q167A1());
  record.c = CoefficientText(f.C);
  record.b = CoefficientText(f.b);
  record.n = CoefficientText(f.n);
  out += QStringLiteral("  %1\n").arg(BuildNotation(record).display);
  out += QStringLiteral("  167A1=%1（A1=%2mm/min）  C=%3  b=%4  n=%5\n")
             .arg(CoefficientText(f.q167A1()), Fixed(f.A1, 4), CoefficientText(f.C), CoefficientText(f.b),
                  CoefficientText(f.n));
  out += QStringLiteral("  精度检验（GB 50014-2021，平均值取P=2–20年）：\n");
  out += AccuracyRows(g.accuracy);
  return out;
}

QJsonObject DistributionJson(const FittedDistribution& f) {
  QJsonObject parameters;
  switch (f.kind) {
    case Distribution::PearsonIII:
      parameters = {{"mean", Round(f.mean, 6)}, {"Cv", Round(f.cv, 6)}, {"Cs", Round(f.cs, 6)}};
      break;
    case Distribution::Gumbel:
    case Distribution::Exponential:
      parameters = {{"location", Round(f.location, 6)}, {"scale", Round(f.scale, 6)}};
      break;
  }
  return {{"distribution", DistributionKey(f.kind)}, {"parameters", parameters}, {"rmse", Round(f.rmse, 6)}};
}

QJsonObject AccuracyJson(const AccuracyTest& a) {
  QJsonArray periods;
  for (const PeriodAccuracy& p : a.periods)
    periods.append(QJsonObject{{"P", p.P},
                               {"absolute", Round(p.absolute, 6)},
                               {"relative", Round(p.relative, 4)},
                               {"largest_error", Round(p.largestError, 4)}});
  return {{"P_range", QJsonArray{kTestPMin, kTestPMax}},
          {"periods", periods},
          {"mean_absolute", Round(a.meanAbsolute, 6)},
          {"mean_relative", Round(a.meanRelative, 4)},
          {"absolute_limit", kAbsoluteLimit},
          {"relative_limit", kRelativeLimit},
          {"absolute_passes", a.absolutePasses()},
          {"relative_passes", a.relativePasses()},
          {"passes", a.passes()}};
}

QJsonObject GeneralJson(const GeneralResult& g) {
  const GeneralFormula& f = g.formula;
  return {{"P_range", QJsonArray{f.pMin, f.pMax}},
          {"A1", f.A1},
          {"C", f.C},
          {"b", f.b},
          {"n", f.n},
          {"167A1", Round(f.q167A1(), 3)},
          {"accuracy", AccuracyJson(g.accuracy)}};
}

void Save(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw NimbrelleError(QStringLiteral("无法保存文件\"%1\"：%2").arg(path, file.errorString()));
}

}  // namespace

int DisplayWidth(const QString& text) {
  int width = 0;
  for (const QChar c : text) {
    const ushort u = c.unicode();
    // CJK ideographs and punctuation, full-width forms, Roman numerals.
    const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2160 && u <= 0x217F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                      (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) ||
                      (u >= 0xFF00 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6);
    width += wide ? 2 : 1;
  }
  return width;
}

QString CompilationReportText(const CompilationResult& r) {
  QString out;
  out += QStringLiteral("暴雨强度公式编制%1\n")
             .arg(r.sourceName.isEmpty() ? QString() : QStringLiteral("：") + r.sourceName);
  if (r.fromTable) {
    out += QStringLiteral("由i–t–P表编制：%1个重现期，%2个历时（%3–%4分钟）\n")
               .arg(r.table.periods.size())
               .arg(r.table.durations.size())
               .arg(G(r.table.durations.front()), G(r.table.durations.back()));
  } else {
    out += QStringLiteral("%1；%2个历时（%3–%4分钟）；文件中的数值为%5\n")
               .arg(r.Basis())
               .arg(r.sample.durations.size())
               .arg(G(r.sample.durations.front()), G(r.sample.durations.back()),
                    r.sample.unitRead == SampleUnit::DepthMm ? QStringLiteral("雨量（mm）")
                                                             : QStringLiteral("雨强（mm/min）"));
  }
  for (const QString& w : r.warnings) out += QStringLiteral("提示：%1\n").arg(w);
  int section = 0;
  const QStringList numbers = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                               QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六")};
  const auto heading = [&](const QString& text) {
    return QStringLiteral("\n%1、%2").arg(numbers.value(section++), text);
  };

  if (!r.fromTable) {
    out +=
        heading(QStringLiteral("频率分析（经验频率P=m/(n+1)，最小二乘适线；雨强与拟合均方差的单位为mm/min）")) + u'\n';
    QList<QStringList> rows{{QStringLiteral("历时"), QStringLiteral("采用"), QStringLiteral("参数"),
                             QStringLiteral("皮尔逊Ⅲ型"), QStringLiteral("耿贝尔"), QStringLiteral("指数")}};
    for (const DurationFrequency& d : r.frequencies) {
      QString chosen = DistributionName(d.chosen);
      rows << QStringList{QStringLiteral("%1分钟").arg(G(d.duration)),
                          chosen,
                          d.chosenFit().ParameterText(),
                          Fixed(d.fit(Distribution::PearsonIII).rmse, 4),
                          Fixed(d.fit(Distribution::Gumbel).rmse, 4),
                          Fixed(d.fit(Distribution::Exponential).rmse, 4)};
    }
    out += Columns(rows, 3);
    out += QStringLiteral("  后三列为三种分布各自的拟合均方差；");
    switch (r.options.distribution) {
      case DistributionChoice::Best:
        out += QStringLiteral("采用均方差最小的分布（与最小者相差5%以内时取皮尔逊Ⅲ型）\n");
        break;
      default: out += QStringLiteral("分布由用户指定\n"); break;
    }
    if (!r.options.cs.free) out += QStringLiteral("  皮尔逊Ⅲ型取Cs=%1Cv\n").arg(G(r.options.cs.ratio));
  }

  out += heading(QStringLiteral("i–t–P表（mm/min）")) + u'\n';
  {
    QList<QStringList> rows;
    QStringList head{QStringLiteral("t(min)")};
    for (double P : r.table.periods) head << QStringLiteral("P=%1").arg(G(P));
    rows << head;
    for (std::size_t d = 0; d < r.table.durations.size(); ++d) {
      QStringList row{G(r.table.durations[d])};
      for (std::size_t p = 0; p < r.table.periods.size(); ++p) row << Fixed(r.table.at(p, d), 4);
      rows << row;
    }
    out += Columns(rows);
    for (double P : r.table.periods)
      if (!r.fromTable && PeriodIsConverted(P))
        out += QStringLiteral("  P=%1年：年最大值序列不能直接给出，按Langbein关系换算为年最大值重现期%2年计算\n")
                   .arg(G(P), Fixed(1 / ExceedanceOfPeriod(P), 3));
  }

  out += heading(QStringLiteral("单一重现期公式 q=167A/(t+b)^n（L/(s·ha)）")) + u'\n';
  {
    QList<QStringList> rows{{QStringLiteral("P(年)"), QStringLiteral("167A"), QStringLiteral("b"), QStringLiteral("n"),
                             QStringLiteral("绝对均方差(mm/min)"), QStringLiteral("相对均方差(%)"),
                             QStringLiteral("最大偏差(%)")}};
    for (std::size_t k = 0; k < r.singles.size(); ++k) {
      const SinglePeriodFormula& f = r.singles[k];
      const PeriodAccuracy a = r.singleAccuracy[k].periods.front();
      rows << QStringList{G(f.P),
                          CoefficientText(f.q167A()),
                          CoefficientText(f.b),
                          CoefficientText(f.n),
                          Fixed(a.absolute, 4),
                          Fixed(a.relative, 2),
                          Fixed(a.largestError, 2)};
    }
    out += Columns(rows);
  }

  out += heading(QStringLiteral("总公式 q=167A1(1+C·lgP)/(t+b)^n（L/(s·ha)）")) + u'\n';
  out += GeneralSection(QStringLiteral("适用P=%1–%2年：").arg(G(r.general.formula.pMin), G(r.general.formula.pMax)),
                        r.general);
  if (r.general100) out += GeneralSection(QStringLiteral("适用P=2–100年（供比较）："), *r.general100);

  out += heading(QStringLiteral("结论")) + u'\n';
  out += QStringLiteral("  %1\n").arg(r.Verdict());
  return out;
}

QByteArray CompilationJson(const CompilationResult& r) {
  QJsonObject root;
  if (r.fromTable) {
    root["source"] = QStringLiteral("table");
  } else {
    root["source"] = QStringLiteral("sample");
    QJsonArray years;
    for (int y : r.sample.years) years.append(y);
    QJsonArray durations;
    for (double t : r.sample.durations) durations.append(t);
    root["sample"] = QJsonObject{{"first_year", r.sample.firstYear()},
                                 {"last_year", r.sample.lastYear()},
                                 {"years", years},
                                 {"durations", durations},
                                 {"unit_read", UnitText(r.sample.unitRead)},
                                 {"empirical_frequency", QStringLiteral("m/(n+1)")}};
    QJsonArray frequency;
    for (const DurationFrequency& d : r.frequencies) {
      QJsonObject o = DistributionJson(d.chosenFit());
      o["t"] = d.duration;
      QJsonArray fits;
      for (Distribution k : kDistributions) fits.append(DistributionJson(d.fit(k)));
      o["fits"] = fits;
      o["moments"] = QJsonObject{
          {"mean", Round(d.moments.mean, 6)}, {"Cv", Round(d.moments.cv, 6)}, {"Cs", Round(d.moments.cs, 6)}};
      frequency.append(o);
    }
    root["frequency"] = frequency;
  }
  QJsonArray P, t, rows;
  for (double p : r.table.periods) P.append(p);
  for (double d : r.table.durations) t.append(d);
  for (std::size_t p = 0; p < r.table.periods.size(); ++p) {
    QJsonArray row;
    for (std::size_t d = 0; d < r.table.durations.size(); ++d) row.append(Round(r.table.at(p, d), 6));
    rows.append(row);
  }
  root["table"] = QJsonObject{{"unit", QStringLiteral("mm/min")}, {"P", P}, {"t", t}, {"i", rows}};
  QJsonArray singles;
  for (std::size_t k = 0; k < r.singles.size(); ++k) {
    const SinglePeriodFormula& f = r.singles[k];
    const PeriodAccuracy& a = r.singleAccuracy[k].periods.front();
    singles.append(QJsonObject{{"P", f.P},
                               {"A", f.A},
                               {"b", f.b},
                               {"n", f.n},
                               {"167A", Round(f.q167A(), 3)},
                               {"absolute", Round(a.absolute, 6)},
                               {"relative", Round(a.relative, 4)}});
  }
  root["single"] = singles;
  root["general"] = GeneralJson(r.general);
  if (r.general100) root["general_2_100"] = GeneralJson(*r.general100);
  root["accuracy"] = AccuracyJson(r.general.accuracy);
  root["formula"] = r.FormulaText();
  root["provenance"] = r.Provenance();
  root["verdict"] = r.Verdict();
  QJsonArray warnings;
  for (const QString& w : r.warnings) warnings.append(w);
  root["warnings"] = warnings;
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

void SaveCompilationJson(const CompilationResult& r, const QString& path) { Save(path, CompilationJson(r)); }

void SaveCompilationXlsx(const CompilationResult& r, const QString& path) {
  XlsxWriter book(QStringLiteral("结论"));
  int row = 0;
  book.writeText(
      row++, 0,
      QStringLiteral("暴雨强度公式编制") + (r.sourceName.isEmpty() ? QString() : QStringLiteral("：") + r.sourceName),
      XlsxWriter::Title);
  book.writeText(row++, 0, r.Basis());
  book.writeText(row++, 0, QStringLiteral("总公式：") + r.FormulaText(), XlsxWriter::Bold);
  book.writeText(row++, 0, r.Verdict());
  for (const QString& w : r.warnings) book.writeText(row++, 0, QStringLiteral("提示：") + w);
  book.setColumnWidth(0, 100);

  if (!r.fromTable) {
    book.addSheet(QStringLiteral("样本"));
    book.writeText(0, 0, QStringLiteral("年份"), XlsxWriter::Header);
    for (std::size_t d = 0; d < r.sample.durations.size(); ++d)
      book.writeText(0, int(d) + 1, QStringLiteral("%1分钟(mm)").arg(G(r.sample.durations[d])), XlsxWriter::Header);
    for (std::size_t y = 0; y < r.sample.years.size(); ++y) {
      book.writeNumber(int(y) + 1, 0, r.sample.years[y], 0);
      for (std::size_t d = 0; d < r.sample.durations.size(); ++d)
        book.writeNumber(int(y) + 1, int(d) + 1, r.sample.intensity[d][y] * r.sample.durations[d], 1);
    }

    book.addSheet(QStringLiteral("频率分析"));
    const QStringList head{
        QStringLiteral("历时(min)"), QStringLiteral("采用分布"), QStringLiteral("皮尔逊Ⅲ型 均值(mm/min)"),
        QStringLiteral("Cv"),        QStringLiteral("Cs"),       QStringLiteral("皮尔逊Ⅲ型 拟合均方差"),
        QStringLiteral("耿贝尔 μ"),  QStringLiteral("耿贝尔 α"), QStringLiteral("耿贝尔 拟合均方差"),
        QStringLiteral("指数 x0"),   QStringLiteral("指数 β"),   QStringLiteral("指数 拟合均方差"),
        QStringLiteral("矩法 均值"), QStringLiteral("矩法 Cv"),  QStringLiteral("矩法 Cs")};
    for (qsizetype c = 0; c < head.size(); ++c) {
      book.writeText(0, int(c), head.at(c), XlsxWriter::Header);
      book.setColumnWidth(int(c), 14);
    }
    for (std::size_t k = 0; k < r.frequencies.size(); ++k) {
      const DurationFrequency& d = r.frequencies[k];
      const int rr = int(k) + 1;
      const FittedDistribution& p3 = d.fit(Distribution::PearsonIII);
      const FittedDistribution& gu = d.fit(Distribution::Gumbel);
      const FittedDistribution& ex = d.fit(Distribution::Exponential);
      book.writeNumber(rr, 0, d.duration);
      book.writeText(rr, 1, DistributionName(d.chosen));
      const double values[] = {p3.mean,     p3.cv,    p3.cs,   p3.rmse,        gu.location,  gu.scale,    gu.rmse,
                               ex.location, ex.scale, ex.rmse, d.moments.mean, d.moments.cv, d.moments.cs};
      for (int c = 0; c < int(std::size(values)); ++c) book.writeNumber(rr, c + 2, values[c], 4);
    }
  }

  book.addSheet(QStringLiteral("i-t-P表"));
  book.writeText(0, 0, QStringLiteral("t(min) \\ P(年)，雨强mm/min"), XlsxWriter::Header);
  book.setColumnWidth(0, 26);
  for (std::size_t p = 0; p < r.table.periods.size(); ++p)
    book.writeNumber(0, int(p) + 1, r.table.periods[p], -1, XlsxWriter::Header);
  for (std::size_t d = 0; d < r.table.durations.size(); ++d) {
    book.writeNumber(int(d) + 1, 0, r.table.durations[d]);
    for (std::size_t p = 0; p < r.table.periods.size(); ++p)
      book.writeNumber(int(d) + 1, int(p) + 1, r.table.at(p, d), 4);
  }

  book.addSheet(QStringLiteral("公式"));
  row = 0;
  book.writeText(row++, 0, QStringLiteral("单一重现期公式 q=167A/(t+b)^n"), XlsxWriter::Bold);
  const QStringList singleHead{QStringLiteral("P(年)"),
                               QStringLiteral("167A"),
                               QStringLiteral("b"),
                               QStringLiteral("n"),
                               QStringLiteral("绝对均方差(mm/min)"),
                               QStringLiteral("相对均方差(%)")};
  for (qsizetype c = 0; c < singleHead.size(); ++c) {
    book.writeText(row, int(c), singleHead.at(c), XlsxWriter::Header);
    book.setColumnWidth(int(c), 18);
  }
  ++row;
  for (std::size_t k = 0; k < r.singles.size(); ++k) {
    const SinglePeriodFormula& f = r.singles[k];
    const PeriodAccuracy& a = r.singleAccuracy[k].periods.front();
    book.writeNumber(row, 0, f.P);
    book.writeNumber(row, 1, Round(f.q167A(), 3), 3);
    book.writeNumber(row, 2, f.b, 3);
    book.writeNumber(row, 3, f.n, 3);
    book.writeNumber(row, 4, a.absolute, 4);
    book.writeNumber(row, 5, a.relative, 2);
    ++row;
  }
  const auto general = [&](const QString& title, const GeneralResult& g) {
    ++row;
    book.writeText(row++, 0, title, XlsxWriter::Bold);
    const QStringList names{QStringLiteral("167A1"), QStringLiteral("C"), QStringLiteral("b"), QStringLiteral("n")};
    const double values[] = {Round(g.formula.q167A1(), 3), g.formula.C, g.formula.b, g.formula.n};
    for (int c = 0; c < 4; ++c) {
      book.writeText(row, c, names.at(c), XlsxWriter::Header);
      book.writeNumber(row + 1, c, values[c], 3);
    }
    row += 3;
    book.writeText(row, 0, QStringLiteral("P(年)"), XlsxWriter::Header);
    book.writeText(row, 1, QStringLiteral("绝对均方差(mm/min)"), XlsxWriter::Header);
    book.writeText(row, 2, QStringLiteral("相对均方差(%)"), XlsxWriter::Header);
    book.writeText(row, 3, QStringLiteral("最大偏差(%)"), XlsxWriter::Header);
    ++row;
    for (const PeriodAccuracy& a : g.accuracy.periods) {
      book.writeNumber(row, 0, a.P);
      book.writeNumber(row, 1, a.absolute, 4);
      book.writeNumber(row, 2, a.relative, 2);
      book.writeNumber(row, 3, a.largestError, 2);
      ++row;
    }
    book.writeText(row, 0, QStringLiteral("平均(2–20年)"), XlsxWriter::Bold);
    book.writeNumber(row, 1, g.accuracy.meanAbsolute, 4);
    book.writeNumber(row, 2, g.accuracy.meanRelative, 2);
    ++row;
    book.writeText(row++, 0, g.accuracy.passes() ? QStringLiteral("精度检验合格") : QStringLiteral("精度检验不合格"),
                   XlsxWriter::Bold);
  };
  general(QStringLiteral("总公式 q=167A1(1+C·lgP)/(t+b)^n，P=%1–%2年")
              .arg(G(r.general.formula.pMin), G(r.general.formula.pMax)),
          r.general);
  if (r.general100) general(QStringLiteral("总公式 q=167A1(1+C·lgP)/(t+b)^n，P=2–100年（供比较）"), *r.general100);
  book.save(path);
}
