// Opening the embedded database as the program does at start-up: write the
// working file, connect with the key, check the version, read the counts and
// list the provinces. With the raw key the program opens it with, and for
// comparison with the build's password, which costs SQLCipher's key
// derivation (64000 rounds) at every open.
#include "BuildConfig.h"
#include "session/AppStart.h"
#include "session/StormSession.h"

#include <benchmark/benchmark.h>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

static void BM_OpenEmbeddedDatabase(benchmark::State& state) {
  QTemporaryDir dir;
  const QString key =
      state.range(0) == 0 ? AppStart::DatabasePassword() : QString::fromUtf8(NIMBRELLE_DB_PASSWORD_UTF8);
  for (auto _ : state) {
    AppPaths paths;
    paths.AppDir = dir.path() + u'/';
    paths.CustomFormulaFilePath = AppStart::CustomFormulaFilePath(paths.AppDir);
    paths.DatabaseFilePath = AppStart::WriteWorkingDatabase();
    {
      StormSession session(
          paths, [](const QString& s) { return int(s.size()) * 6; }, key);
      auto outcome = session.OpenDatabase();
      if (outcome.result != StormSession::OpenResult::Ok) state.SkipWithError("database did not open");
      benchmark::DoNotOptimize(session.view.provinces.size());
      session.CloseDatabase();
    }
    QFile::remove(paths.DatabaseFilePath);
  }
}
BENCHMARK(BM_OpenEmbeddedDatabase)->ArgName("password")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
