#include "compile/FormulaCompilation.h"

#include "base/NimbrelleError.h"
#include "compile/SheetFile.h"
#include "formula/Notation.h"
#include "formula/NumberText.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <map>

namespace {

QString G(double v) { return NumberText::Plain(v); }
QString Fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

QString RangeText(double from, double to) { return QStringLiteral("%1–%2").arg(G(from), G(to)); }

// The single-period formulas and the general ones of a table.
void FitFormulas(CompilationResult& r, const CompileProgress& progress, int done, int total) {
  const FrequencyTable& t = r.table;
  for (std::size_t p = 0; p < t.periods.size(); ++p) {
    const SinglePeriodFormula f = FitSinglePeriod(t.periods[p], t.durations, t.intensity[p]);
    r.singles.push_back(f);
    r.singleAccuracy.push_back(TestAccuracy(
        t, [&f](double, double tt) { return f.Intensity(tt); }, f.P, f.P));
    if (progress) progress(++done, total);
  }
  const auto general = [&](double from, double to) {
    GeneralResult g;
    g.formula = FitGeneral(t, from, to, r.singles);
    const GeneralFormula f = g.formula;
    g.accuracy = TestAccuracy(
        t, [f](double P, double tt) { return f.Intensity(P, tt); }, std::min(from, kTestPMin), std::max(to, kTestPMax));
    return g;
  };
  r.general = general(r.options.pMin, r.options.pMax);
  if (progress) progress(++done, total);
  const bool has100 = t.periodIndex(100) >= 0 && t.periodIndex(2) >= 0;
  if (has100 && !(r.options.pMin == 2 && r.options.pMax == 100)) r.general100 = general(2, 100);
  if (progress) progress(++done, total);
  if (r.general.accuracy.periodsTested == 0)
    r.warnings << QStringLiteral("表中没有2–20年之间的重现期，无法按标准进行精度检验");
}

void CheckRange(const CompileOptions& o) {
  if (!(o.pMin >= 1 && o.pMax > o.pMin))
    throw NimbrelleError(QStringLiteral("总公式的重现期范围有误：%1").arg(RangeText(o.pMin, o.pMax)));
}

}  // namespace

bool ParsePeriodRange(const QString& text, double& from, double& to) {
  static const QRegularExpression re(QStringLiteral("^\\s*([0-9.]+)\\s*[-–~～至]\\s*([0-9.]+)\\s*$"));
  const auto m = re.match(text);
  double a = 0, b = 0;
  if (!m.hasMatch() || !NumberText::ParseDecimal(m.captured(1), a) || !NumberText::ParseDecimal(m.captured(2), b))
    return false;
  if (!(a >= 1 && b > a && b <= 1000)) return false;
  from = a;
  to = b;
  return true;
}

QString CompilationResult::Basis() const {
  if (fromTable) return QStringLiteral("由i–t–P表编制");
  return QStringLiteral("由%1–%2年资料编制（年最大值法，%3年）")
      .arg(sample.firstYear())
      .arg(sample.lastYear())
      .arg(sample.yearCount());
}

QString CompilationResult::Verdict() const {
  const AccuracyTest& a = general.accuracy;
  const QString which = QStringLiteral("总公式（P=%1年）").arg(RangeText(general.formula.pMin, general.formula.pMax));
  if (a.periodsTested == 0) return which + QStringLiteral("无法检验：表中没有2–20年的重现期。");
  const QString absText = QStringLiteral("平均绝对均方差%1mm/min").arg(Fixed(a.meanAbsolute, 4));
  const QString relText = QStringLiteral("平均相对均方差%1%").arg(Fixed(a.meanRelative, 2));
  if (a.passes()) return which + QStringLiteral("通过精度检验：%1（≤0.05mm/min），%2（≤5%）。").arg(absText, relText);
  QStringList failed;
  if (!a.absolutePasses()) failed << absText + QStringLiteral("，超过0.05mm/min");
  if (!a.relativePasses()) failed << relText + QStringLiteral("，超过5%");
  return which + QStringLiteral(
                     "未通过精度检验：%1。最小二乘拟合得到的总公式达不到规定的精度，不宜直接采用；"
                     "宜采用单一重现期公式，或按重现期分段编制公式。")
                     .arg(failed.join(QStringLiteral("；")));
}

QString CompilationResult::Provenance() const {
  QString method;
  if (!fromTable) {
    std::map<Distribution, int> used;
    for (const DurationFrequency& d : frequencies) ++used[d.chosen];
    if (used.size() == 1) {
      method = DistributionName(used.begin()->first) + QStringLiteral("分布适线");
    } else {
      QStringList parts;
      for (const auto& [d, count] : used) parts << QStringLiteral("%1%2个历时").arg(DistributionName(d)).arg(count);
      method = QStringLiteral("各历时取拟合最好的分布（%1）").arg(parts.join(QStringLiteral("、")));
    }
    method += QStringLiteral("，");
  }
  const AccuracyTest& a = general.accuracy;
  const QString test = a.periodsTested == 0
                           ? QStringLiteral("未作精度检验")
                           : QStringLiteral("P=2–20年精度检验%1：平均绝对均方差%2mm/min，平均相对均方差%3%")
                                 .arg(a.passes() ? QStringLiteral("合格") : QStringLiteral("不合格"))
                                 .arg(Fixed(a.meanAbsolute, 4), Fixed(a.meanRelative, 2));
  return QStringLiteral("%1，%2总公式适用P=%3年，%4")
      .arg(Basis(), method, RangeText(general.formula.pMin, general.formula.pMax), test);
}

TFormulaObject CompilationResult::Record() const {
  TFormulaObject f;
  f.Formula_Type = FormulaKind::Q_One_Lg;
  f.a1 = CoefficientText(general.formula.q167A1());
  f.c = CoefficientText(general.formula.C);
  f.b = CoefficientText(general.formula.b);
  f.n = CoefficientText(general.formula.n);
  f.A_source = Provenance();
  return f;
}

QString CompilationResult::FormulaText() const { return BuildNotation(Record()).display; }

CompilationResult CompileFromSample(const RainSample& sample, const CompileOptions& options,
                                    const CompileProgress& progress) {
  CheckRange(options);
  CompilationResult r;
  r.options = options;
  r.sample = sample;
  r.warnings = sample.warnings;
  const std::vector<double> periods = StandardPeriods(options.withOneYear);
  const int total = int(sample.durations.size() + periods.size()) + 2;
  int done = 0;
  PearsonFactorCache cache;
  for (std::size_t d = 0; d < sample.durations.size(); ++d) {
    r.frequencies.push_back(
        AnalyseDuration(sample.durations[d], sample.intensity[d], options.distribution, options.cs, &cache));
    if (progress) progress(++done, total);
  }
  r.table = BuildFrequencyTable(r.frequencies, periods);
  // A frequency curve may cross another duration's: the table then has an
  // intensity that does not fall with the duration, or a depth that does.
  for (std::size_t p = 0; p < r.table.periods.size(); ++p)
    for (std::size_t d = 1; d < r.table.durations.size(); ++d) {
      const double shorter = r.table.at(p, d - 1) * r.table.durations[d - 1];
      const double longer = r.table.at(p, d) * r.table.durations[d];
      if (longer < shorter) {
        r.warnings << QStringLiteral(
                          "P=%1年时%2分钟的雨量小于%3分钟的雨量：两个历时的频率曲线相交，请检查这两个历时的样本")
                          .arg(G(r.table.periods[p]), G(r.table.durations[d]), G(r.table.durations[d - 1]));
        break;
      }
    }
  for (std::size_t p = 0; p < r.table.periods.size(); ++p)
    for (std::size_t d = 0; d < r.table.durations.size(); ++d)
      if (!(r.table.at(p, d) > 0))
        throw NimbrelleError(QStringLiteral("P=%1年、%2分钟的设计雨强不大于0：该历时的频率曲线不适用，请改用其他分布")
                                 .arg(G(r.table.periods[p]), G(r.table.durations[d])));
  FitFormulas(r, progress, done, total);
  return r;
}

CompilationResult CompileFromTable(const GivenFrequencyTable& table, const CompileOptions& options,
                                   const CompileProgress& progress) {
  CheckRange(options);
  CompilationResult r;
  r.fromTable = true;
  r.options = options;
  r.warnings = table.warnings;
  r.table.periods = table.periods;
  r.table.durations = table.durations;
  r.table.intensity = table.intensity;
  FitFormulas(r, progress, 0, int(table.periods.size()) + 2);
  return r;
}

CompilationResult CompileFile(const QString& path, bool asTable, const CompileOptions& options,
                              const CompileProgress& progress) {
  const std::vector<CsvText::Record> rows = SheetFile::Read(path);
  CompilationResult r = asTable ? CompileFromTable(ReadFrequencyTable(rows, options.unit), options, progress)
                                : CompileFromSample(ReadRainSample(rows, options.unit), options, progress);
  r.sourceName = QFileInfo(path).fileName();
  return r;
}
