#include "session/StormSession.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QFile>

using namespace TestSupport;

namespace {

QString row(int id, const QString& province, const QString& city, const QString& hide = QString()) {
  return StormRow(id, province, city, 4369, QStringLiteral("2001"), QStringLiteral("0.811"), QString(),
                  QStringLiteral("8"), QStringLiteral("0.711"), QString(), QString(), id, hide);
}

QStringList base(const QStringList& rows, const QStringList& options = Options()) { return Schema() + options + rows; }

TEST(OpenDatabase, MissingWorkingFileEndsWithTheDamagedProgramMessage) {
  auto f = MakeFixture(base({row(1, QStringLiteral("北京"), QStringLiteral("北京"))}));
  QFile::remove(f->session->paths.DatabaseFilePath);
  const auto out = f->session->OpenDatabase();
  EXPECT_EQ(out.result, StormSession::OpenResult::MissingFile);
  EXPECT_EQ(out.message, QStringLiteral("程序文件损坏，请重新下载新程序文件！"));
}

TEST(OpenDatabase, WrongPasswordIsAConnectionFailureWithTheDatabaseMessage) {
  auto f = MakeFixture(base({row(1, QStringLiteral("北京"), QStringLiteral("北京"))}));
  StormSession other(f->session->paths, FixedMeasure(), QStringLiteral("wrong"));
  const auto out = other.OpenDatabase();
  EXPECT_EQ(out.result, StormSession::OpenResult::ConnectionFailed);
  EXPECT_FALSE(out.message.isEmpty());
  EXPECT_TRUE(other.view.provinces.isEmpty());
}

TEST(OpenDatabase, DataVersionMustBeExactly121) {
  struct Case {
    QStringList options;
    StormSession::OpenResult expected;
  };
  const Case cases[] = {
      {Options(QStringLiteral("1.2")), StormSession::OpenResult::WrongVersion},
      {Options(QStringLiteral("1.21 ")), StormSession::OpenResult::WrongVersion},
      {{}, StormSession::OpenResult::WrongVersion},  // empty options table
      {Options(QStringLiteral("1.21")), StormSession::OpenResult::Ok},
  };
  for (const Case& c : cases) {
    auto f = MakeFixture(base({row(1, QStringLiteral("北京"), QStringLiteral("北京"))}, c.options));
    EXPECT_EQ(f->session->OpenDatabase().result, c.expected) << c.options.join(u';').toStdString();
  }
}

TEST(OpenDatabase, SingleOptionsRowGivesTheSameRowAsDate) {
  auto f = MakeFixture(base({row(1, QStringLiteral("北京"), QStringLiteral("北京"))},
                            {QStringLiteral("INSERT INTO options VALUES ('1.21')")}));
  ASSERT_EQ(f->session->OpenDatabase().result, StormSession::OpenResult::Ok);
  EXPECT_EQ(f->session->DataUpdateDate, QStringLiteral("1.21"));
}

TEST(OpenDatabase, ProvincesHiddenCountedAndSortedInChineseOrder) {
  auto f = MakeFixture(base({
      row(1, QStringLiteral("浙江"), QStringLiteral("杭州")),
      row(2, QStringLiteral("安徽"), QStringLiteral("合肥")),
      row(3, QStringLiteral("北京"), QStringLiteral("北京")),
      row(4, QStringLiteral("北京"), QStringLiteral("北京")),
      row(5, QStringLiteral("西藏"), QStringLiteral("拉萨"), QStringLiteral("1")),
      row(6, QStringLiteral("广东"), QStringLiteral("广州"), QStringLiteral("x")),
      row(7, QStringLiteral("广东"), QStringLiteral("深圳")),
  }));
  const auto out = f->session->OpenDatabase();
  ASSERT_EQ(out.result, StormSession::OpenResult::Ok);
  EXPECT_EQ(f->session->view.provinces, (QStringList{QStringLiteral("安徽"), QStringLiteral("北京"),
                                                     QStringLiteral("广东"), QStringLiteral("浙江")}));
  EXPECT_EQ(f->session->view.provinceIndex, 0);
  EXPECT_EQ(f->session->FormulaCount, QStringLiteral("7"));
  EXPECT_EQ(f->session->DataUpdateDate, QStringLiteral("2026-01-01"));
}

TEST(OpenDatabase, CustomFileAddsProvincesOnce) {
  auto f =
      MakeFixture(base({row(1, QStringLiteral("北京"), QStringLiteral("北京")),
                        row(2, QStringLiteral("西藏"), QStringLiteral("拉萨"), QStringLiteral("1"))}),
                  {QStringLiteral("// 我的公式"), QString(), QStringLiteral("50001| 西藏 |拉萨|4369|1000|0.5||10|0.7"),
                   QStringLiteral("50002|北京|通州|4369|1000|0.5||10|0.7"), QStringLiteral("0|1")});
  ASSERT_EQ(f->session->OpenDatabase().result, StormSession::OpenResult::Ok);
  EXPECT_EQ(f->session->view.provinces, (QStringList{QStringLiteral("北京"), QStringLiteral("西藏")}));
}

TEST(OpenDatabase, SecondCallListsChangedProvincesAndSelectsTheFirstAgain) {
  auto f = MakeFixture(base({row(1, QStringLiteral("北京"), QStringLiteral("北京")),
                             row(2, QStringLiteral("上海"), QStringLiteral("上海"))}));
  ASSERT_EQ(f->session->OpenDatabase().result, StormSession::OpenResult::Ok);
  f->session->view.provinceIndex = 1;
  WriteFile(f->session->paths.CustomFormulaFilePath,
            QByteArray("\xEF\xBB\xBF") + QStringLiteral("50001|安徽|合肥|4369|1000|0.5||10|0.7\r\n").toUtf8());
  ASSERT_EQ(f->session->OpenDatabase().result, StormSession::OpenResult::Ok);
  EXPECT_EQ(f->session->view.provinces.first(), QStringLiteral("安徽"));
  EXPECT_EQ(f->session->view.provinceIndex, 0);
}

}  // namespace
