#include "design/DesignStorm.h"

#include "base/NimbrelleError.h"
#include "calc/CalcText.h"
#include "common/CsvText.h"
#include "formula/NumberText.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <cmath>

using CalcText::G;

double DesignStorm::totalDepth() const {
  double total = 0;
  for (const StormBlock& b : blocks) total += b.depthMm;
  return total;
}

namespace {
QString Fixed(double v, int decimals) {
  return QString::number(NumberText::RoundHalfUp(v, (unsigned char)decimals), 'f', decimals);
}
}  // namespace

QString DesignStorm::MethodText() const {
  return method == StormMethod::KeiferChu ? QStringLiteral("芝加哥雨型 Keifer–Chu法（雨峰前后瞬时强度逐时段积分）")
                                          : QStringLiteral("芝加哥雨型 交替块法（各历时雨量之差围绕雨峰排列）");
}

QString DesignStorm::Caption() const {
  return QStringLiteral("%1；P=%2年，历时%3分钟，步长%4分钟，r=%5；所用公式：%6")
      .arg(MethodText(), G(period))
      .arg(durationMin)
      .arg(stepMin)
      .arg(G(peakRatio), formulaText);
}

QString DesignStorm::Csv() const {
  // The caption is a comment line: spreadsheets show it as a title, and
  // readers of CSV skip it with their comment option.
  QString caption = Caption();
  caption.replace(u'\n', u' ');
  QString out = QStringLiteral("# ") + caption + QStringLiteral("\nstart_min,end_min,intensity_mm_per_h,depth_mm\n");
  for (const StormBlock& b : blocks)
    out += QStringLiteral("%1,%2,%3,%4\n")
               .arg(b.startMin)
               .arg(b.endMin)
               .arg(Fixed(b.intensityMmPerH(), 3), Fixed(b.depthMm, 4));
  return out;
}

std::vector<int> ChicagoOrder(int blockCount, double r) {
  std::vector<int> order;
  if (blockCount <= 0) return order;
  order.reserve(std::size_t(blockCount));
  // With k blocks in the window, floor(r·k) of them lie before the peak: the
  // count grows by at most one a step (r < 1), and so does the count after it.
  const int peak = int(std::floor(r * blockCount));
  int before = 0;
  int after = 0;
  order.push_back(peak);
  for (int k = 2; k <= blockCount; ++k) {
    const int wantBefore = int(std::floor(r * k));
    if (wantBefore > before) {
      ++before;
      order.push_back(peak - before);
    } else {
      ++after;
      order.push_back(peak + after);
    }
  }
  return order;
}

std::vector<double> ChicagoDepths(const std::vector<double>& cumulative, double r) {
  const int n = int(cumulative.size());
  const std::vector<int> order = ChicagoOrder(n, r);
  std::vector<double> depths(std::size_t(n), 0.0);
  double previous = 0;
  for (int k = 0; k < n; ++k) {
    const double increment = cumulative[std::size_t(k)] - previous;
    // A tiny negative difference is rounding; a real one would mean a longer
    // rain with less water, which no storm can be built from.
    if (increment < -1e-9)
      throw NimbrelleError(QStringLiteral("累计雨量随历时减少（第%1个时段），无法生成设计雨型").arg(k + 1));
    depths[std::size_t(order[std::size_t(k)])] = std::max(increment, 0.0);
    previous = cumulative[std::size_t(k)];
  }
  return depths;
}

std::vector<double> KeiferChuDepths(const std::function<double(double)>& depth, int durationMin, int stepMin,
                                    double r) {
  const int n = durationMin / stepMin;
  const double T = durationMin;
  const double peak = r * T;
  const double total = depth(T);
  const double before = r * total;
  // The depth fallen from the start to time t. A distance from the peak that
  // is only rounding is none: the formula is not asked about t ≈ 0.
  const auto fallen = [&](double t) {
    if (t <= 0) return 0.0;
    if (t >= T) return total;
    if (t <= peak) {
      const double s = (peak - t) / r;
      return before - (s < 1e-9 ? 0.0 : r * depth(s));
    }
    const double s = (t - peak) / (1 - r);
    return before + (s < 1e-9 ? 0.0 : (1 - r) * depth(s));
  };
  std::vector<double> depths;
  depths.reserve(std::size_t(n));
  double previous = 0;
  for (int k = 1; k <= n; ++k) {
    const double now = fallen(double(k * stepMin));
    const double d = now - previous;
    if (d < -1e-9) throw NimbrelleError(QStringLiteral("累计雨量随历时减少（第%1个时段），无法生成设计雨型").arg(k));
    depths.push_back(std::max(d, 0.0));
    previous = now;
  }
  return depths;
}

int KeiferChuPeakIndex(const std::vector<double>& depths, int durationMin, int stepMin, double r) {
  const int n = int(depths.size());
  if (n == 0) return 0;
  const double position = r * durationMin / stepMin;
  const double nearest = std::round(position);
  if (std::abs(position - nearest) < 1e-9 && nearest >= 1 && nearest < n) {
    // The peak sits on the boundary of two blocks.
    const int after = int(nearest);
    return depths[std::size_t(after - 1)] > depths[std::size_t(after)] ? after - 1 : after;
  }
  return std::clamp(int(std::floor(position)), 0, n - 1);
}

DesignStorm BuildChicagoStorm(IntensityEngine& engine, double period, int durationMin, int stepMin, double r,
                              StormMethod method) {
  if (!std::isfinite(period) || period <= 0) throw NimbrelleError(QStringLiteral("重现期P必须大于0"));
  if (stepMin < 1) throw NimbrelleError(QStringLiteral("时间步长必须是不小于1的整数分钟"));
  if (durationMin < stepMin || durationMin > 1440)
    throw NimbrelleError(QStringLiteral("降雨历时必须在时间步长到1440分钟之间"));
  if (durationMin % stepMin != 0)
    throw NimbrelleError(QStringLiteral("降雨历时%1分钟不是时间步长%2分钟的整数倍").arg(durationMin).arg(stepMin));
  if (!std::isfinite(r) || r <= 0 || r >= 1) throw NimbrelleError(QStringLiteral("雨峰位置系数r必须大于0且小于1"));

  DesignStorm storm;
  storm.period = period;
  storm.durationMin = durationMin;
  storm.stepMin = stepMin;
  storm.peakRatio = r;
  storm.method = method;
  const std::unique_ptr<StormIntensity> source = engine.ForStorm(period, durationMin);
  storm.formulaText = source->formulaTitle() + QStringLiteral("  ") + source->formula();
  const int n = durationMin / stepMin;
  storm.cumulativeDepth.reserve(std::size_t(n));
  for (int k = 1; k <= n; ++k) storm.cumulativeDepth.push_back(source->DepthMm(double(k * stepMin)));

  std::vector<double> depths;
  if (method == StormMethod::AlternatingBlocks) {
    depths = ChicagoDepths(storm.cumulativeDepth, r);
    storm.peakIndex = ChicagoOrder(n, r).front();
  } else {
    // Whole steps are asked for again when the peak falls on one; the values
    // are at hand.
    const auto depth = [&](double t) {
      const double k = t / stepMin;
      if (k == std::floor(k) && k >= 1 && k <= n) return storm.cumulativeDepth[std::size_t(k) - 1];
      return source->DepthMm(t);
    };
    depths = KeiferChuDepths(depth, durationMin, stepMin, r);
    storm.peakIndex = KeiferChuPeakIndex(depths, durationMin, stepMin, r);
  }
  storm.blocks.reserve(std::size_t(n));
  for (int k = 0; k < n; ++k) storm.blocks.push_back({k * stepMin, (k + 1) * stepMin, depths[std::size_t(k)]});
  return storm;
}

bool IsSwmmName(const QString& name) {
  if (name.isEmpty() || name.size() > 63) return false;
  if (name.startsWith(u'[')) return false;
  for (QChar c : name)
    if (c.isSpace() || c == u';' || c == u'"' || c.unicode() < 0x21 || c.unicode() > 0x7E) return false;
  return true;
}

QString SwmmTime(int minutes) {
  return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString SwmmTimeseries(const DesignStorm& storm, const QString& seriesName) {
  if (!IsSwmmName(seriesName))
    throw NimbrelleError(
        QStringLiteral("时间序列名称\"%1\"无效：只能用英文字母、数字和符号，不能有空格和分号").arg(seriesName));
  QString out = QStringLiteral("[TIMESERIES]\n;;Name           Date       Time       Value\n");
  out += QStringLiteral(";;Chicago design storm (%1) P=%2 yr, %3 min, step %4 min, r=%5, intensity mm/h\n")
             .arg(storm.method == StormMethod::KeiferChu ? QStringLiteral("Keifer-Chu, integrated")
                                                         : QStringLiteral("alternating blocks"))
             .arg(G(storm.period))
             .arg(storm.durationMin)
             .arg(storm.stepMin)
             .arg(G(storm.peakRatio));
  const QString name = seriesName.leftJustified(16);
  for (const StormBlock& b : storm.blocks)
    out += QStringLiteral("%1           %2 %3\n")
               .arg(name, SwmmTime(b.startMin).leftJustified(10), Fixed(b.intensityMmPerH(), 3));
  // The gauge holds the last value until told otherwise: end the storm.
  out += QStringLiteral("%1           %2 %3\n")
             .arg(name, SwmmTime(storm.durationMin).leftJustified(10), QStringLiteral("0"));
  return out;
}

QString SwmmRaingage(const DesignStorm& storm, const QString& gaugeName, const QString& seriesName) {
  if (!IsSwmmName(gaugeName) || !IsSwmmName(seriesName))
    throw NimbrelleError(QStringLiteral("雨量计或时间序列名称无效：只能用英文字母、数字和符号，不能有空格和分号"));
  QString out = QStringLiteral("[RAINGAGES]\n;;Name           Format    Interval SCF      Source    \n");
  out += QStringLiteral("%1 INTENSITY %2 1.0      TIMESERIES %3\n")
             .arg(gaugeName.leftJustified(16), SwmmTime(storm.stepMin).leftJustified(8), seriesName);
  return out;
}

PeakRatio OfficialPeakRatio(const QString& province, const QString& city, int durationMin) {
  // province,city,r,duration_min,source,note: one row per published value.
  static const QHash<QString, QList<PeakRatio>> table = [] {
    QHash<QString, QList<PeakRatio>> t;
    QFile file(QStringLiteral(":/design/peak_ratio.csv"));
    if (!file.open(QIODevice::ReadOnly)) return t;
    const auto records = CsvText::Parse(CsvText::Decode(file.readAll()));
    for (const QStringList& rec : records) {
      if (rec.size() < 5 || rec.at(0).startsWith(u'#') || rec.at(0) == QStringLiteral("province")) continue;
      double r = 0;
      if (!NumberText::ParseDecimal(rec.at(2).trimmed(), r) || r <= 0 || r >= 1) continue;
      double duration = 0;
      if (!rec.at(3).trimmed().isEmpty() && (!NumberText::ParseDecimal(rec.at(3).trimmed(), duration) || duration < 1))
        continue;
      PeakRatio value;
      value.known = true;
      value.r = r;
      value.source = rec.at(4);
      value.durationMin = int(duration);
      t[rec.at(0) + QChar(0x1F) + rec.at(1)].append(value);
    }
    for (QList<PeakRatio>& values : t) {
      QStringList words;
      for (const PeakRatio& v : values)
        words << (v.durationMin > 0 ? QStringLiteral("%1（历时%2分钟）").arg(G(v.r)).arg(v.durationMin) : G(v.r));
      for (PeakRatio& v : values) v.allValues = words.join(QStringLiteral("、"));
    }
    return t;
  }();
  const QList<PeakRatio> values = table.value(province + QChar(0x1F) + city);
  if (values.isEmpty()) return PeakRatio();
  PeakRatio best = values.front();
  if (durationMin > 0)
    for (const PeakRatio& v : values)
      if (v.durationMin > 0 && std::abs(v.durationMin - durationMin) < std::abs(best.durationMin - durationMin))
        best = v;
  return best;
}
