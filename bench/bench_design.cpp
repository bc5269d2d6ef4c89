// The design tools on the embedded database: the intensity table of the city
// with the most formulas, a one-minute 24-hour design storm, and a batch of
// 100,000 rows (target: at most 1 s of CPU).
#include "BenchSession.h"
#include "design/BatchCalc.h"
#include "design/DesignStorm.h"
#include "design/IntensityEngine.h"
#include "design/IntensityTable.h"

#include <benchmark/benchmark.h>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <memory>

namespace {

// The city with the most formulas.
void ChooseLargestCity(EmbeddedSession& env, QString& name) {
  StormSession& s = *env.session;
  int best = -1;
  QString bestProvince, bestCity;
  for (const QString& province : s.view.provinces) {
    for (const QString& city : s.citiesOf(province)) {
      const int count = s.browser.loadCity(province, city).count();
      if (count > best) {
        best = count;
        bestProvince = province;
        bestCity = city;
      }
    }
  }
  env.choose(bestProvince, bestCity);
  name = bestProvince + u'-' + bestCity + QStringLiteral(" (%1 formulas)").arg(best);
}

void BM_IntensityTableLargestCity(benchmark::State& state) {
  EmbeddedSession env;
  if (!env.open()) return state.SkipWithError("database did not open");
  QString name;
  ChooseLargestCity(env, name);
  auto engine = IntensityEngine::FromSession(*env.session);
  // An automatic city is one table; an ordinary city one table per formula.
  const int tables = engine->automatic() ? 1 : engine->formulaCount();
  for (auto _ : state) {
    for (int f = 0; f < tables; ++f) {
      if (!engine->automatic()) engine->setFormulaIndex(f);
      IntensityTable t = BuildIntensityTable(*engine, DefaultReturnPeriods(), DefaultDurations());
      benchmark::DoNotOptimize(t.cells.data());
    }
  }
  state.SetLabel(name.toStdString());
}
BENCHMARK(BM_IntensityTableLargestCity)->Unit(benchmark::kMillisecond);

void BM_DesignStorm24h1min(benchmark::State& state) {
  EmbeddedSession env;
  if (!env.open()) return state.SkipWithError("database did not open");
  env.choose(QStringLiteral("北京"), QStringLiteral("北京(经典版)"));
  auto engine = IntensityEngine::FromSession(*env.session);
  for (auto _ : state) {
    DesignStorm s = BuildChicagoStorm(*engine, 10, 1440, 1, 0.4);
    QString swmm = SwmmTimeseries(s, QStringLiteral("TS1"));
    benchmark::DoNotOptimize(swmm.data());
  }
}
BENCHMARK(BM_DesignStorm24h1min)->Unit(benchmark::kMillisecond);

void BM_Batch100000Rows(benchmark::State& state) {
  EmbeddedSession env;
  if (!env.open()) return state.SkipWithError("database did not open");
  // A design office's mix: ordinary and automatic cities, a lookup city, and
  // a few rows that fail.
  const QStringList cities = {QStringLiteral("北京,北京(经典版)"), QStringLiteral("广东,广州"),
                              QStringLiteral("广东,深圳西部流域"), QStringLiteral("河南,郑州"),
                              QStringLiteral("北京,没有这个城市")};
  QString text = QStringLiteral("province,city,formula,P,t,k,F,psi\n");
  for (int i = 0; i < 100000; ++i)
    text += QStringLiteral("%1,,%2,%3,1,%4,0.65\n")
                .arg(cities.at(i % cities.size()))
                .arg(2 + i % 4)
                .arg(5 + i % 115)
                .arg(500 + i);
  for (auto _ : state) {
    BatchInput input = ParseBatchInput(text);
    BatchCalculator calculator(*env.session);
    const int failed = calculator.Run(input.rows);
    QString out = BatchOutputCsv(input.rows);
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(failed);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Batch100000Rows)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
