// The calculation on the embedded database: one run as a key release in an
// input edit triggers it, and a sweep of every formula of every city over the
// usual return periods and durations.
#include "BenchSession.h"

#include <benchmark/benchmark.h>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace {

// Chooses every city in turn; `visit` runs with the city's lists filled.
void ForEachCity(StormSession& s, const std::function<void()>& visit) {
  for (int p = 0; p < s.view.provinces.size(); ++p) {
    s.view.provinceIndex = p;
    s.selectProvince();
    for (int c = 0; c < s.view.cities.size(); ++c) {
      s.view.cityIndex = c;
      s.selectCity();
      visit();
    }
  }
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
    found = s.view.formulaListEnabled && !s.calc.CityFormulas.isEmpty();
  }
  for (int p = 0; !found && p < s.view.provinces.size(); ++p) {
    s.view.provinceIndex = p;
    s.selectProvince();
    for (int c = 0; !found && c < s.view.cities.size(); ++c) {
      s.view.cityIndex = c;
      s.selectCity();
      found = s.view.formulaListEnabled && !s.calc.CityFormulas.isEmpty();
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
  StormSession& s = *env.session;
  static const char* const periods[] = {"0.5", "1", "2", "3", "5", "10", "20", "50", "100"};
  int64_t runs = 0;
  int64_t failed = 0;
  int64_t formulas = 0;
  for (auto _ : state) {
    state.PauseTiming();
    runs = failed = formulas = 0;
    ForEachCity(s, [&] {
      // Only the calculations are timed, not the choice of the city.
      state.ResumeTiming();
      const bool automatic = !s.view.formulaListEnabled;
      // A city calculated automatically chooses its formula itself: one
      // sweep covers it; otherwise every formula is swept.
      const int count = automatic ? 1 : int(s.calc.formulaItemRecords.size());
      formulas += s.calc.CityFormulas.count();
      for (int f = 0; f < count; ++f) {
        if (!automatic) s.view.formulaIndex = f;
        for (const char* p : periods) {
          for (int t = 5; t <= 180; t += 5) {
            s.view.inputs = {QString::fromLatin1(p), QString::number(t), QStringLiteral("1"), QStringLiteral("500"),
                             QStringLiteral("0.65")};
            const CalcOutcome outcome = s.CalculateStorm();
            ++runs;
            if (outcome.kind != CalcOutcome::Done) ++failed;
            benchmark::DoNotOptimize(s.view.report.size());
          }
        }
      }
      state.PauseTiming();
    });
    state.ResumeTiming();
  }
  state.counters["calculations"] = double(runs);
  state.counters["formulas"] = double(formulas);
  state.counters["failed"] = double(failed);
}
BENCHMARK(BM_SweepAllFormulas)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
