// The launcher "nimbrelle" starts the newest "nimbrelle-<version>" beside it,
// newest as the update compares versions: as decimal numbers.
#include "UpdateTestSupport.h"
#include "update/UpdateVersion.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QTemporaryDir>

using namespace UpdateTest;

namespace {

QString startedBy(const QStringList& versions) {
  QTemporaryDir dir;
  QFile::copy(QStringLiteral(NIMBRELLE_LAUNCHER), dir.path() + QStringLiteral("/nimbrelle"));
  for (const QString& v : versions) {
    const QString program = dir.path() + QStringLiteral("/nimbrelle-") + v;
    Write(program, "#!/bin/sh\necho " + v.toUtf8() + "\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QProcess p;
  p.start(QStringLiteral("/bin/sh"), {dir.path() + QStringLiteral("/nimbrelle")});
  if (!p.waitForFinished(10000)) return QStringLiteral("did not finish");
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed() + QString::fromUtf8(p.readAllStandardError());
}

TEST(Launcher, StartsTheVersionTheUpdateRanksNewest) {
  if (Platform::kWindows) GTEST_SKIP() << "the launcher script of the Linux package";
  const QStringList sets[] = {
      {"1.21", "1.3"},         {"1.3", "1.21"}, {"1.3", "1.25"}, {"1.21", "1.205"}, {"1.205", "1.21"},
      {"1.22", "1.3", "1.21"}, {"9.9", "10.0"}, {"2", "1.99"},   {"1.3", "1.30"},   {"01.5", "1.45"},
  };
  for (const QStringList& versions : sets) {
    QString newest = versions.first();
    for (const QString& v : versions)
      if (UpdateVersion::Compare(v, newest) > 0) newest = v;
    const QString started = startedBy(versions);
    SCOPED_TRACE(versions.join(u' ').toStdString());
    EXPECT_EQ(UpdateVersion::Compare(started, newest), 0) << started.toStdString();
  }
}

TEST(Launcher, PassesOverNamesThatAreNotDecimalVersions) {
  if (Platform::kWindows) GTEST_SKIP() << "the launcher script of the Linux package";
  EXPECT_EQ(startedBy({"1.21", "1.2.9", "1.5.bak"}), QStringLiteral("1.21"));
}

}  // namespace
