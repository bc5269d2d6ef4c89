// Several nimbrelle-cli processes writing one custom formula file at once.
#include "base/Platform.h"
#include "base/TextFields.h"
#include "store/CustomFormulaFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Serves for both the seeded file and the expected bytes, so the comparison after the writers have
// run is made on GBK bytes, not on decoded text.
QByteArray Gbk(const QString& text) {
  Platform::CodePageEncoder encoder(Platform::kGbk);
  return encoder.encode(text);
}

}  // namespace

// Ten processes add to one file at the same moment. Each must read the ids, choose its own and
// write without undoing another's line; a lost update would show as a repeated id or too few
// lines.
TEST(CustomFileWriters, ParallelAddsGetDistinctIdsAndKeepEveryLine) {
  // Declared before the processes, so it is destroyed after them and the folder outlives any
  // writer still running when an assertion ends the test early.
  QTemporaryDir app;
  const QString path = app.filePath(QStringLiteral("自定义暴雨强度公式.txt"));
  // Three lines with CRLF ends: a comment, a full formula and a short line with id 0. All of them
  // must come through the rewrites byte for byte.
  const QString earlier = QStringLiteral("// 早先的内容\r\n50001|安徽|合肥|4369|1|2||3|4\r\n0|12\r\n");
  TestSupport::WriteFile(path, Gbk(earlier));

  constexpr int kWriters = 10;
  std::vector<std::unique_ptr<QProcess>> writers;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // start() does not wait for the process to end, so the writers overlap. Waiting inside this loop
  // would run them one after another and test nothing parallel.
  for (int i = 0; i < kWriters; ++i) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->start(
        QStringLiteral(NIMBRELLE_CLI_PROGRAM),
        {QStringLiteral("add"), QStringLiteral("并发省"), QStringLiteral("城%1").arg(i), QStringLiteral("--a1"),
         QStringLiteral("2001"), QStringLiteral("--c"), QStringLiteral("0.811"), QStringLiteral("--b"),
         QStringLiteral("8"), QStringLiteral("--n"), QStringLiteral("0.711"), QStringLiteral("--app-dir"), app.path()});
    writers.push_back(std::move(p));
  }
  QSet<QString> ids;
  for (auto& p : writers) {
    ASSERT_TRUE(p->waitForFinished(120000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    // The add command prints the new id on standard output. The set drops duplicates, so its size
    // reveals two writers given the same id.
    ids.insert(QString::fromUtf8(p->readAllStandardOutput()).trimmed());
  }
  EXPECT_EQ(ids.size(), kWriters) << QStringList(ids.values()).join(u' ').toStdString();

  // The line remembering the highest id, the earlier lines unchanged, then
  // one line for each writer.
  const QByteArray bytes = TestSupport::ReadFile(path);
  // Ten adds above 50001 bring the remembered id to 50011. That line comes first and the old
  // content follows directly.
  ASSERT_TRUE(
      bytes.startsWith(Gbk(CustomFormulaFile::HighestIdLine(50001 + kWriters) + QStringLiteral("\r\n") + earlier)));
  CustomFormulaFile file;
  ASSERT_TRUE(file.LoadCustomFormulas(path));
  EXPECT_EQ(file.encoding, CustomFileEncoding::Gbk);
  EXPECT_EQ(file.CustomFormulaLines.size(), 1 + 3 + kWriters);
  EXPECT_EQ(file.cities(QStringLiteral("并发省")).size(), kWriters);
  QSet<QString> written;
  // Skips the id line and the three earlier lines. The new lines may stand in any order, so the
  // ids are compared as sets with what the processes printed.
  for (const QString& line : file.CustomFormulaLines.mid(1 + 3)) written.insert(SplitFields(line).at(0));
  EXPECT_EQ(written, ids);
  EXPECT_TRUE(file.Problems().isEmpty()) << file.Problems().join(u'\n').toStdString();
}

TEST(CustomFileWriters, ParallelAddsAndDeletesNeitherLoseLinesNorReuseIds) {
  QTemporaryDir app;
  const QString path = app.filePath(QStringLiteral("自定义暴雨强度公式.txt"));
  // Formulas 50001 to 50006 of one city; the writers delete 50002 to 50006
  // (50006 the highest id) while others add.
  QString earlier = QStringLiteral("// 早先的内容\n");
  for (int id = 50001; id <= 50006; ++id) earlier += QStringLiteral("%1|并发省|旧城|4369|1|2||3|4\n").arg(id);
  TestSupport::WriteFile(path, Gbk(earlier));

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  std::vector<std::unique_ptr<QProcess>> adders, deleters;
  // Captures env and app by reference and returns at once with the process running; the caller
  // owns it and must wait for it.
  const auto start = [&](const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(NIMBRELLE_CLI_PROGRAM), args + QStringList{QStringLiteral("--app-dir"), app.path()});
    return p;
  };
  // Starts alternate, so deletes and adds compete for the file: i = 0 removes 50002 and i = 4
  // removes 50006.
  for (int i = 0; i < 5; ++i) {
    deleters.push_back(start({QStringLiteral("delete"), QString::number(50002 + i)}));
    adders.push_back(
        start({QStringLiteral("add"), QStringLiteral("并发省"), QStringLiteral("新城%1").arg(i), QStringLiteral("--a1"),
               QStringLiteral("2001"), QStringLiteral("--c"), QStringLiteral("0.811"), QStringLiteral("--b"),
               QStringLiteral("8"), QStringLiteral("--n"), QStringLiteral("0.711")}));
  }
  QSet<int> ids;
  for (auto& p : adders) {
    ASSERT_TRUE(p->waitForFinished(120000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    // Output that is not a number becomes 0, which the check against 50006 below then catches.
    ids.insert(QString::fromUtf8(p->readAllStandardOutput()).trimmed().toInt());
  }
  for (auto& p : deleters) {
    ASSERT_TRUE(p->waitForFinished(120000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
  }
  // New ids lie above every id the file ever held, the deleted ones included.
  EXPECT_EQ(ids.size(), 5);
  // Taking the highest remaining id plus one would hand out 50006 again if its delete ran first.
  // The file must therefore remember the highest id apart from the formula lines.
  for (const int id : ids) EXPECT_GT(id, 50006);

  CustomFormulaFile file;
  ASSERT_TRUE(file.LoadCustomFormulas(path));
  EXPECT_EQ(file.encoding, CustomFileEncoding::Gbk);
  EXPECT_EQ(file.cities(QStringLiteral("并发省")).size(), 1 + 5);  // 50001 and the five added
  EXPECT_TRUE(file.CustomFormulaLines.contains(QStringLiteral("// 早先的内容")));
  EXPECT_TRUE(file.CustomFormulaLines.contains(QStringLiteral("50001|并发省|旧城|4369|1|2||3|4")));
  EXPECT_TRUE(file.Problems().isEmpty()) << file.Problems().join(u'\n').toStdString();
  // The file's LF line ends stay.
  EXPECT_FALSE(TestSupport::ReadFile(path).contains('\r'));
  // The set cannot be empty here, as each adder put in an entry, so max_element may be
  // dereferenced.
  EXPECT_GT(file.NewCustomFormulaId(), *std::max_element(ids.begin(), ids.end()));
}
