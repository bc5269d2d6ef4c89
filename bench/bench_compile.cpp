// Compiling a formula: 40 years × 11 durations, the whole chain (three
// distributions fitted to every duration, the table, eight single-period
// formulas and two general formulas from several starting points each, their
// tests), and its steps on their own. Target: the whole chain within 200 ms.
#include "compile/FormulaCompilation.h"
#include "compile/SheetFile.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>

namespace {

const QString kSample = QStringLiteral(NIMBRELLE_SOURCE_DIR "/docs/manual/examples/雨量样本.csv");

RainSample Sample() { return ReadRainSample(SheetFile::Read(kSample), SampleUnit::Unstated); }

void BM_CompileWholeChain(benchmark::State& state) {
  const RainSample sample = Sample();
  for (auto _ : state) {
    const CompilationResult r = CompileFromSample(sample, CompileOptions{});
    benchmark::DoNotOptimize(r.general.formula.A1);
  }
  state.SetLabel(
      QStringLiteral("%1 years x %2 durations").arg(sample.yearCount()).arg(sample.durations.size()).toStdString());
}
BENCHMARK(BM_CompileWholeChain)->Unit(benchmark::kMillisecond);

void BM_CompileFromTheFile(benchmark::State& state) {
  for (auto _ : state) {
    const CompilationResult r = CompileFile(kSample, false, CompileOptions{});
    benchmark::DoNotOptimize(r.general.formula.A1);
  }
}
BENCHMARK(BM_CompileFromTheFile)->Unit(benchmark::kMillisecond);

void BM_FrequencyAnalysisPerDuration(benchmark::State& state) {
  const RainSample sample = Sample();
  for (auto _ : state) {
    PearsonFactorCache cache;
    for (std::size_t d = 0; d < sample.durations.size(); ++d)
      benchmark::DoNotOptimize(
          AnalyseDuration(sample.durations[d], sample.intensity[d], DistributionChoice::Best, CsRule{}, &cache));
  }
}
BENCHMARK(BM_FrequencyAnalysisPerDuration)->Unit(benchmark::kMillisecond);

void BM_GeneralFormulaFit(benchmark::State& state) {
  const CompilationResult r = CompileFromSample(Sample(), CompileOptions{});
  for (auto _ : state) benchmark::DoNotOptimize(FitGeneral(r.table, 2, 20, r.singles).A1);
}
BENCHMARK(BM_GeneralFormulaFit)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
