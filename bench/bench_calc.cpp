// The calculation on the embedded database: one run as a key release in an
// input edit triggers it (the window's path: the texts read, the result shown
// in the view), and a sweep of every formula of every city over the usual
// return periods and durations through the value API (calculate), the report
// included. Target: the sweep at most 5 µs per calculation.
#include "BenchSession.h"
#include "browse/StormBrowser.h"

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <vector>

namespace {

// Every city of the database, loaded once.
std::vector<LoadedCity> EveryCity(StormSession& s) {
  std::vector<LoadedCity> cities;
  for (const QString& province : s.view.provinces)
    for (const QString& city : s.citiesOf(province)) cities.push_back(s.browser.loadCity(province, city));
  return cities;
}

void BM_CalculateStormKeystroke(benchmark::State& state) {
  EmbeddedSession env;
  if (!env.open()) return state.SkipWithError("database did not open");
  StormSession& s = *env.session;
  // An ordinary city (one whose formula the user chooses), 北京 when it is one.
  bool found = false;
  const int beijing = int(s.view.provinces.indexOf(QStringLiteral("北京")));
  if (beijing >= 0) {
    s.view.provinceIndex = beijing;
    s.selectProvince();
    found = s.view.formulaListEnabled && !s.city.isEmpty();
  }
  for (int p = 0; !found && p < s.view.provinces.size(); ++p) {
    s.view.provinceIndex = p;
    s.selectProvince();
    for (int c = 0; !found && c < s.view.cities.size(); ++c) {
      s.view.cityIndex = c;
      s.selectCity();
      found = s.view.formulaListEnabled && !s.city.isEmpty();
    }
  }
  if (!found) return state.SkipWithError("no ordinary city in the database");
  state.SetLabel((s.view.provinces.at(s.view.provinceIndex) + u'-' + s.view.cities.at(s.view.cityIndex)).toStdString());
  s.view.inputs = {QStringLiteral("2"), QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("500"),
                   QStringLiteral("0.65")};
  for (auto _ : state) {
    const CalcOutcome outcome = s.CalculateStorm();
    if (outcome.kind != CalcOutcome::Done) {
      state.SkipWithError(("calculation failed: " + outcome.message).toStdString().c_str());
      break;
    }
    benchmark::DoNotOptimize(s.view.report.size());
  }
}
BENCHMARK(BM_CalculateStormKeystroke)->Unit(benchmark::kMicrosecond);

void BM_SweepAllFormulas(benchmark::State& state) {
  EmbeddedSession env;
  if (!env.open()) return state.SkipWithError("database did not open");
  const std::vector<LoadedCity> cities = EveryCity(*env.session);
  static const double periods[] = {0.5, 1, 2, 3, 5, 10, 20, 50, 100};
  // The report measured as the window's memo shows it, widths and padded
  // pieces remembered as the session remembers them.
  const ReportMeasure measure(ReportFontMeasure());
  int64_t runs = 0;
  int64_t failed = 0;
  int64_t formulas = 0;
  for (auto _ : state) {
    runs = failed = formulas = 0;
    for (const LoadedCity& city : cities) {
      // A city calculated automatically chooses its formula itself: one
      // sweep covers it; otherwise every formula is swept.
      const int count = city.automatic() ? 1 : city.count();
      formulas += city.count();
      CalcRequest request;
      request.city = &city;
      request.measure = &measure;
      request.writeReport = state.range(0) != 0;
      for (int f = 0; f < count; ++f) {
        request.formulaIndex = f;
        for (double p : periods) {
          for (int t = 5; t <= 180; t += 5) {
            request.inputs = {p, double(t), 1, 500, 0.65};
            const CalcResult result = calculate(request);
            ++runs;
            if (!result.ok()) ++failed;
            benchmark::DoNotOptimize(result.report.size());
          }
        }
      }
    }
  }
  state.counters["calculations"] = double(runs);
  state.counters["formulas"] = double(formulas);
  state.counters["failed"] = double(failed);
  // CPU time per calculation; the figure is microseconds, though printed
  // with an "s".
  state.counters["us_per_calculation"] = benchmark::Counter(
      double(runs) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// report:1 as the window and the CLI calculate; report:0 the numbers alone,
// as the batch and the design tools do.
BENCHMARK(BM_SweepAllFormulas)
    ->ArgName("report")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
