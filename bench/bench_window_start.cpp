// The main window's start as the user waits for it: from constructing the
// window to the first report in its memo (working file, connection, lists,
// last state, first calculation), on the offscreen platform. The floor is a
// bare QMainWindow shown the same way, up to the first turn of the event loop
// after show(), where the window's deferred start-up begins.
//
// The window starts in a program folder holding the area pictures, as the
// installed program does: with the option on, the chosen city's picture is
// part of what a user waits for.
//
// Each is measured twice: as the first window of a fresh process (what a user
// waits for at every start: fonts, style and platform are set up on the way),
// and as a later window of a process that has shown one before. Prints the
// medians and the ratio of window to floor at the end.
#include "app/ui/UnitStormCalc.h"
#include "common/MemoFont.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

std::map<std::string, std::vector<double>> times;  // milliseconds per benchmark

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs the event loop until `done` holds; false after 20 s.
template <class Done>
bool Spin(Done done) {
  QElapsedTimer guard;
  guard.start();
  while (!done()) {
    if (guard.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

// A program folder for the window: the build's area pictures in res/.
struct ProgramFolder {
  QTemporaryDir dir;
  ProgramFolder() {
    const QDir pictures(QStringLiteral(NIMBRELLE_PROGRAM_DIR "/res"));
    const QStringList names = pictures.entryList(QDir::Files);
    if (names.isEmpty()) std::fprintf(stderr, "no area pictures in %s\n", qPrintable(pictures.path()));
    QDir(dir.path()).mkpath(QStringLiteral("res"));
    for (const QString& name : names) QFile::copy(pictures.filePath(name), dir.path() + QStringLiteral("/res/") + name);
  }
  QString path() const { return dir.path(); }
};

// Nanoseconds from constructing a bare QMainWindow to the first turn of the
// event loop after it is shown; -1 on failure.
qint64 BareWindowShown() {
  QElapsedTimer timer;
  timer.start();
  QMainWindow window;
  window.setCentralWidget(new QPlainTextEdit(&window));
  window.resize(459, 611);
  bool reached = false;
  window.show();
  QTimer::singleShot(0, &window, [&] { reached = true; });
  if (!Spin([&] { return reached; })) return -1;
  return timer.nsecsElapsed();
}

// The same bare window whose memo, in the memo's font, shows a report of the
// window's length: what drawing Chinese text costs any window, apart from
// what this program does. A reference beside the floor, not the target.
qint64 BareWindowWithReportShown() {
  QElapsedTimer timer;
  timer.start();
  QMainWindow window;
  window.setFont(MemoFont());
  auto* memo = new QPlainTextEdit(&window);
  window.setCentralWidget(memo);
  window.resize(459, 611);
  memo->setPlainText(
      QStringLiteral("计算过程：\n暴雨强度公式：\n      q=1602(1+1.037lgP)/(t+11.593)^0.681 (L/s.ha)\n其中：\n"
                     "      重现期         P = 2年                                          降雨历时 t = 10分钟\n"
                     "      流量校正系数k = 1                                        汇水面积 F = 500m2 \n"
                     "      综合径流系数ψ = 0.65 \n计算 ： \n      暴雨强度q = 259.409(L/S.ha)\n"
                     "      雨水流量Q = K*ψ*q*F/10000\n      =1*0.65*259.409*500/10000\n      =8.43(L/s)"));
  bool reached = false;
  window.show();
  QTimer::singleShot(0, &window, [&] { reached = true; });
  if (!Spin([&] { return reached; })) return -1;
  return timer.nsecsElapsed();
}

// Nanoseconds from constructing the main window to the first report in its
// memo; -1 on failure or when the start-up shows a message.
qint64 StormWindowFirstReport(const QString& appDir, const QString& dataDir) {
  QElapsedTimer timer;
  timer.start();
  TFormStormCalc window(appDir, dataDir);
  bool message = false;
  window.setMessageSink([&](QMessageBox::Icon, const QString&, const QString& text) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    message = true;
  });
  qint64 firstReport = -1;
  auto* memo = window.findChild<QPlainTextEdit*>(QStringLiteral("Memo_Result"));
  QObject::connect(memo, &QPlainTextEdit::textChanged, &window, [&] {
    if (firstReport < 0 && !memo->toPlainText().isEmpty()) firstReport = timer.nsecsElapsed();
  });
  window.show();
  if (!Spin([&] { return window.startedUp(); }) || message) return -1;
  return firstReport;
}

// One measurement in a child process of this program: `which` is "floor",
// "text" or "window".
qint64 InFreshProcess(const char* which, const QString& appDir, const QString& dataDir) {
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--child"), QString::fromLatin1(which), appDir, dataDir});
  if (!child.waitForFinished(30000) || child.exitCode() != 0) return -1;
  bool ok = false;
  const qint64 ns = child.readAllStandardOutput().trimmed().toLongLong(&ok);
  return ok ? ns : -1;
}

void Record(benchmark::State& state, const char* key, qint64 ns) {
  if (ns < 0) {
    state.SkipWithError("the window did not reach its first report");
    return;
  }
  state.SetIterationTime(ns * 1e-9);
  times[key].push_back(ns * 1e-6);
}

void BM_FreshProcess_BareMainWindowShown(benchmark::State& state) {
  QTemporaryDir appDir, dataDir;
  for (auto _ : state) Record(state, "fresh floor", InFreshProcess("floor", appDir.path(), dataDir.path()));
}
BENCHMARK(BM_FreshProcess_BareMainWindowShown)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_FreshProcess_BareWindowWithReportShown(benchmark::State& state) {
  QTemporaryDir appDir, dataDir;
  for (auto _ : state) Record(state, "fresh text", InFreshProcess("text", appDir.path(), dataDir.path()));
}
BENCHMARK(BM_FreshProcess_BareWindowWithReportShown)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_FreshProcess_StormWindowFirstReport(benchmark::State& state) {
  // One program folder and one user: from the second start on the last state
  // is restored, as at a user's every start.
  ProgramFolder appDir;
  QTemporaryDir dataDir;
  for (auto _ : state) Record(state, "fresh window", InFreshProcess("window", appDir.path(), dataDir.path()));
}
BENCHMARK(BM_FreshProcess_StormWindowFirstReport)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_LaterWindow_BareMainWindowShown(benchmark::State& state) {
  for (auto _ : state) Record(state, "later floor", BareWindowShown());
}
BENCHMARK(BM_LaterWindow_BareMainWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LaterWindow_StormWindowFirstReport(benchmark::State& state) {
  ProgramFolder appDir;
  QTemporaryDir dataDir;
  for (auto _ : state) Record(state, "later window", StormWindowFirstReport(appDir.path(), dataDir.path()));
}
BENCHMARK(BM_LaterWindow_StormWindowFirstReport)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintRatio(const char* label, const std::string& floorName, const std::string& windowName) {
  const double floor = Median(times[floorName]);
  const double window = Median(times[windowName]);
  if (floor > 0 && window > 0)
    std::printf("%s: reference %.2f ms, window to first report %.2f ms, ratio %.2f\n", label, floor, window,
                window / floor);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 5 && args.at(1) == QLatin1String("--child")) {
    const qint64 ns = args.at(2) == QLatin1String("floor")  ? BareWindowShown()
                      : args.at(2) == QLatin1String("text") ? BareWindowWithReportShown()
                                                            : StormWindowFirstReport(args.at(3), args.at(4));
    std::printf("%lld\n", static_cast<long long>(ns));
    return ns < 0 ? 1 : 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("medians\n");
  PrintRatio("first window of a fresh process against a bare QMainWindow", "fresh floor", "fresh window");
  PrintRatio("first window of a fresh process against a bare window showing a report in the memo font", "fresh text",
             "fresh window");
  PrintRatio("later window of the same process against a bare QMainWindow", "later floor", "later window");
  return 0;
}
