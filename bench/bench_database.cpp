// Opening the embedded database as the program does at start-up: write the
// working file, connect with the key, check the version, read the counts and
// list the provinces.
#include "app/AppStart.h"
#include "app/StormSession.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

static void BM_OpenEmbeddedDatabase(benchmark::State& state) {
  QTemporaryDir dir;
  for (auto _ : state) {
    AppPaths paths;
    paths.AppDir = dir.path() + u'/';
    paths.CustomFormulaFilePath = AppStart::CustomFormulaFilePath(paths.AppDir);
    paths.DatabaseFilePath = AppStart::WriteWorkingDatabase();
    {
      StormSession session(paths, [](const QString& s) { return int(s.size()) * 6; });
      auto outcome = session.OpenDatabase();
      if (outcome.result != StormSession::OpenResult::Ok) state.SkipWithError("database did not open");
      benchmark::DoNotOptimize(session.view.provinces.size());
      session.CloseDatabase();
    }
    QFile::remove(paths.DatabaseFilePath);
  }
}
BENCHMARK(BM_OpenEmbeddedDatabase)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
