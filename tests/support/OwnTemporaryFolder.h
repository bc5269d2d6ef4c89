#pragma once
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

// Gives the test process, and the programs it starts, a temporary folder of
// their own. Tests run in parallel, and the program keeps fixed names in the
// temporary folder (the share folder "formula_share"); two tests must not
// work in the same one. The folder goes when the process ends.
class OwnTemporaryFolder {
 public:
  OwnTemporaryFolder() {
    if (!dir_.isValid()) return;
    const QByteArray path = dir_.path().toLocal8Bit();
#ifdef Q_OS_WIN
    qputenv("TMP", path);
    qputenv("TEMP", path);
#else
    qputenv("TMPDIR", path);
#endif
  }

 private:
  QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/nimbrelle-test-XXXXXX")};
};
