#include "base/NimbrelleError.h"
#include "store/FormulaDatabase.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

using namespace TestSupport;

namespace {

class FormulaDatabaseTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString path() const { return dir.filePath(QStringLiteral("storm.db")); }
  void make(const QStringList& rows) { MakeDatabase(path(), Schema() + Options() + rows); }
  void open(FormulaDatabase& db, const QString& password = FixturePassword()) {
    db.setConnectionSettings(FormulaDatabase::standardSettings(path(), password));
    db.open();
  }
};

TEST_F(FormulaDatabaseTest, EncryptedFileHasNoPlainSqliteHeader) {
  make({StormRow(1, QStringLiteral("北京"), QStringLiteral("北京"), 4369, QStringLiteral("2001"),
                 QStringLiteral("0.811"), QString(), QStringLiteral("8"), QStringLiteral("0.711"))});
  EXPECT_FALSE(ReadFile(path()).startsWith("SQLite format 3"));
}

TEST_F(FormulaDatabaseTest, EmbeddedDatabaseIsEncrypted) {
  const QByteArray bytes = AppStart::EmbeddedDatabase();
  ASSERT_GT(bytes.size(), 1024);
  EXPECT_FALSE(bytes.startsWith("SQLite format 3"));
}

TEST_F(FormulaDatabaseTest, WrongPasswordFailsWhenOpening) {
  make({});
  FormulaDatabase db;
  EXPECT_THROW(open(db, QStringLiteral("not the password")), NimbrelleError);
  EXPECT_FALSE(db.isOpen());
}

TEST_F(FormulaDatabaseTest, DamagedFileFailsWhenOpening) {
  WriteFile(path(), QByteArray(4096, 'x'));
  FormulaDatabase db;
  EXPECT_THROW(open(db), NimbrelleError);
}

TEST_F(FormulaDatabaseTest, AppliesConnectionSettings) {
  make({});
  FormulaDatabase db;
  open(db);
  db.query(QStringLiteral("PRAGMA cache_size"));
  EXPECT_EQ(db.integer(QStringLiteral("cache_size")), 100000);
  db.query(QStringLiteral("PRAGMA temp_store"));
  EXPECT_EQ(db.text(0), QStringLiteral("2"));  // MEMORY
  db.query(QStringLiteral("PRAGMA locking_mode"));
  EXPECT_EQ(db.text(0), QStringLiteral("exclusive"));
}

TEST_F(FormulaDatabaseTest, BoundParametersMatchNamesWithQuotesExactly) {
  const QString odd = QStringLiteral("A\"B' OR 1=1 --");
  make({StormRow(1, odd, QStringLiteral("城"), 4369, QStringLiteral("1"), QStringLiteral("0"), QString(),
                 QStringLiteral("1"), QStringLiteral("1")),
        StormRow(2, QStringLiteral("乙"), QStringLiteral("城"), 4369, QStringLiteral("1"), QStringLiteral("0"),
                 QString(), QStringLiteral("1"), QStringLiteral("1"))});
  FormulaDatabase db;
  open(db);
  db.query(QStringLiteral("SELECT id FROM storm WHERE province=?"), {odd});
  ASSERT_EQ(db.rowCount(), 1);
  EXPECT_EQ(db.text(QStringLiteral("id")), QStringLiteral("1"));
}

TEST_F(FormulaDatabaseTest, EmptyResultReadsAsZeroAndEmptyAndNextStaysOnLastRow) {
  make({});
  FormulaDatabase db;
  open(db);
  db.query(QStringLiteral("SELECT * FROM storm"));
  EXPECT_FALSE(db.hasRows());
  EXPECT_EQ(db.text(QStringLiteral("city")), QString());
  EXPECT_EQ(db.integer(QStringLiteral("type")), 0);
  db.query(QStringLiteral("SELECT * FROM options"));
  db.next();
  db.next();
  EXPECT_EQ(db.text(QStringLiteral("value")), QStringLiteral("2026-01-01"));
  EXPECT_THROW(db.text(QStringLiteral("no_such_column")), NimbrelleError);
}

TEST_F(FormulaDatabaseTest, FailingQueryThrowsWithTheDatabaseMessage) {
  make({});
  FormulaDatabase db;
  open(db);
  try {
    db.query(QStringLiteral("SELECT * FROM no_such_table"));
    FAIL() << "query did not fail";
  } catch (const NimbrelleError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("no_such_table"))) << e.message().toStdString();
  }
}

}  // namespace
