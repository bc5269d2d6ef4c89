// The evaluator against muparser on the four kinds of storm formula: building
// the notation, writing P and t into the expression and evaluating it (what one
// calculation does), the evaluation alone, and muparser parsing and evaluating
// the mathematically equal expression each time.
#include "formula/Formula.h"
#include "formula/Notation.h"
#include "formula/NumberText.h"

#include <benchmark/benchmark.h>
#include <QString>

#include <cstdio>
#include <map>
#include <string>

#ifdef HAVE_MUPARSER
#include <muParser.h>
#endif

namespace {

constexpr double kP = 2.0;
constexpr double kT = 10.0;

struct Example {
  const char* name;
  int32_t kind;
  const char* a1;
  const char* c;
  const char* a1c;
  const char* b;
  const char* n;
  const char* muparser;  // the same formula with P = 2, t = 10
};

const Example kExamples[] = {
    {"q_one_lg", 4369, "2011", "0.811", "", "8", "0.711", "2011*(1+0.811*log10(2))/(10+8)^(0.711)"},
    {"i_two_ln", 8738, "9.17", "", "7.8", "6", "0.6", "(9.17+7.8*ln(2))/(10+6)^(0.6)"},
    {"i_one_lg", 4402, "22.5", "0.6", "", "-2", "0.82", "22.5*(1+0.6*log10(2))/(10-2)^(0.82)"},
    {"free_form", 4369, "@", "1000*(1+0.5*lgP)", "(t+10)^0.7", "", "", "(1000*(1+0.5*log10(2)))/((10+10)^0.7)"},
};

TFormulaObject Record(const Example& e) {
  TFormulaObject f;
  f.Formula_Type = e.kind;
  f.a1 = QString::fromUtf8(e.a1);
  f.c = QString::fromUtf8(e.c);
  f.a1c = QString::fromUtf8(e.a1c);
  f.b = QString::fromUtf8(e.b);
  f.n = QString::fromUtf8(e.n);
  return f;
}

// As the calculation writes the inputs into the expression.
QString Substitute(QString expression) {
  expression.replace(u'T', NumberText::Plain(kT), Qt::CaseInsensitive);
  expression.replace(u'P', NumberText::Plain(kP), Qt::CaseInsensitive);
  return expression;
}

void BM_NotationSubstituteCalc(benchmark::State& state) {
  const TFormulaObject record = Record(kExamples[state.range(0)]);
  for (auto _ : state) {
    const NotationTexts texts = BuildNotation(record);
    benchmark::DoNotOptimize(TFormula().Calc(Substitute(texts.calculation)));
  }
  state.SetLabel(kExamples[state.range(0)].name);
}

void BM_BuildNotation(benchmark::State& state) {
  const TFormulaObject record = Record(kExamples[state.range(0)]);
  for (auto _ : state) benchmark::DoNotOptimize(BuildNotation(record));
  state.SetLabel(kExamples[state.range(0)].name);
}

void BM_Calc(benchmark::State& state) {
  const QString expression = Substitute(BuildNotation(Record(kExamples[state.range(0)])).calculation);
  for (auto _ : state) benchmark::DoNotOptimize(TFormula().Calc(expression));
  state.SetLabel(kExamples[state.range(0)].name);
}

#ifdef HAVE_MUPARSER
void BM_MuParser(benchmark::State& state) {
  const mu::string_type expression = kExamples[state.range(0)].muparser;
  mu::Parser parser;
  for (auto _ : state) {
    parser.SetExpr(expression);  // parses again on the next Eval
    benchmark::DoNotOptimize(parser.Eval());
  }
  state.SetLabel(kExamples[state.range(0)].name);
}
BENCHMARK(BM_MuParser)->DenseRange(0, 3)->Unit(benchmark::kNanosecond);
#endif

BENCHMARK(BM_NotationSubstituteCalc)->DenseRange(0, 3)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_BuildNotation)->DenseRange(0, 3)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Calc)->DenseRange(0, 3)->Unit(benchmark::kNanosecond);

// Prints the usual table and keeps each run's CPU time for the summary; CPU
// time stays meaningful when the machine is busy with other work.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        nanoseconds[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
  }
  std::map<std::string, double> nanoseconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nCPU time per evaluation (P = 2, t = 10)\n%-10s %14s %14s %14s %12s\n", "example", "ours full ns",
              "ours Calc ns", "muparser ns", "muparser/Calc");
  for (int i = 0; i < 4; ++i) {
    const std::string suffix = "/" + std::to_string(i);
    auto time = [&](const char* name) {
      const auto it = reporter.nanoseconds.find(std::string(name) + suffix);
      return it == reporter.nanoseconds.end() ? 0.0 : it->second;
    };
    const double full = time("BM_NotationSubstituteCalc");
    const double calc = time("BM_Calc");
    const double mu = time("BM_MuParser");
    std::printf("%-10s %14.1f %14.1f %14.1f %12.2f\n", kExamples[i].name, full, calc, mu, calc > 0 ? mu / calc : 0.0);
  }

  // The two evaluators must agree, or the comparison means nothing.
  for (const Example& e : kExamples) {
    const double ours = TFormula().Calc(Substitute(BuildNotation(Record(e)).calculation));
#ifdef HAVE_MUPARSER
    mu::Parser parser;
    parser.SetExpr(e.muparser);
    std::printf("%-10s ours %.6f, muparser %.6f\n", e.name, ours, parser.Eval());
#else
    std::printf("%-10s ours %.6f\n", e.name, ours);
#endif
  }
  return 0;
}
