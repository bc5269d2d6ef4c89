// The zip packages: what is written is read back entry for entry, with UTF-8
// names flagged as such.
#include "base/NimbrelleError.h"
#include "store/ZipArchive.h"
#include "support/ShareTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

using TestSupport::ReadFile;
using TestSupport::WriteFile;

TEST(ZipArchiveTest, WritesDeflatedEntriesWithUtf8NamesAndReadsThemBack) {
  QTemporaryDir dir;
  const QString a = dir.filePath(QStringLiteral("信息.txt"));
  const QString b = dir.filePath(QStringLiteral("附件 一.pdf"));
  const QString c = dir.filePath(QStringLiteral("plain.bin"));
  const QByteArray big(100000, 'x');
  WriteFile(a, QByteArray("\xCA\xD6\xBB\xFA=\r\n"));
  WriteFile(b, big);
  WriteFile(c, QByteArray());
  const QString zip = dir.filePath(QStringLiteral("p.zip"));
  ZipArchive::Create(
      zip, {{QStringLiteral("信息.txt"), a}, {QStringLiteral("附件 一.pdf"), b}, {QStringLiteral("plain.bin"), c}});

  ZipArchive archive(zip);
  EXPECT_EQ(archive.entryNames(),
            (QStringList{QStringLiteral("信息.txt"), QStringLiteral("附件 一.pdf"), QStringLiteral("plain.bin")}));
  EXPECT_EQ(archive.read(QStringLiteral("信息.txt")), QByteArray("\xCA\xD6\xBB\xFA=\r\n"));
  EXPECT_EQ(archive.read(1), big);
  EXPECT_TRUE(archive.entries().at(1).deflated);
  EXPECT_LT(archive.entries().at(1).compressedSize, 2000);
  EXPECT_EQ(archive.read(2), QByteArray());
  EXPECT_EQ(archive.entries().at(0).rawName, QStringLiteral("信息.txt").toUtf8());

  // Bit 11 marks the names as UTF-8 for every reader (ASCII names read the
  // same in any encoding and carry no mark).
  const auto flags = ShareTestSupport::ZipEntryFlags(ReadFile(zip));
  EXPECT_TRUE(flags.value(QStringLiteral("信息.txt")) & 0x0800);
  EXPECT_TRUE(flags.value(QStringLiteral("附件 一.pdf")) & 0x0800);
}

TEST(ZipArchiveTest, FailuresAreErrorsInTheSystemsWords) {
  QTemporaryDir dir;
  const QString notZip = dir.filePath(QStringLiteral("x.zip"));
  WriteFile(notZip, "not a zip at all");
  try {
    ZipArchive archive(notZip);
    FAIL() << "opened";
  } catch (const NimbrelleError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("不是zip压缩包"))) << e.message().toStdString();
  }
  EXPECT_THROW(ZipArchive::Create(dir.filePath(QStringLiteral("y.zip")),
                                  {{QStringLiteral("a"), dir.filePath(QStringLiteral("missing"))}}),
               NimbrelleError);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("y.zip"))));
  EXPECT_THROW(ZipArchive::Create(dir.filePath(QStringLiteral("no/such/folder.zip")), {{QStringLiteral("a"), notZip}}),
               NimbrelleError);

  // A damaged entry is refused on reading, not returned half.
  const QString good = dir.filePath(QStringLiteral("g.zip"));
  WriteFile(dir.filePath(QStringLiteral("data")), QByteArray(5000, 'a') + QByteArray(5000, 'b'));
  ZipArchive::Create(good, {{QStringLiteral("data"), dir.filePath(QStringLiteral("data"))}});
  QByteArray bytes = ReadFile(good);
  bytes[40] = char(bytes[40] ^ 0x55);  // inside the compressed data
  WriteFile(good, bytes);
  ZipArchive damaged(good);
  EXPECT_THROW(damaged.read(0), NimbrelleError);
  EXPECT_THROW(damaged.read(QStringLiteral("other")), NimbrelleError);
}

TEST(ZipArchiveTest, AnArchiveWithoutEntriesIsStillAnArchive) {
  QTemporaryDir dir;
  const QString zip = dir.filePath(QStringLiteral("empty.zip"));
  ZipArchive::Create(zip, {});
  ZipArchive archive(zip);
  EXPECT_TRUE(archive.entries().isEmpty());
}
