// The session's two kinds of verbs: loading a city calculates nothing; the
// window's choices calculate and copy the result into the view (report,
// formula list, result slot, panel).
#include "session/StormSession.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace TestSupport;

namespace {

QString Row(int id, const QString& city, const QString& a1, const QString& condition, int prior) {
  return StormRow(id, QStringLiteral("测试省"), city, 4369, a1, QStringLiteral("0.811"), QString(), QStringLiteral("8"),
                  QStringLiteral("0.711"), condition, condition, prior);
}

// 条件市 chooses by conditions, 插值市 interpolates, 查表市 has a table and a
// formula for P≤5, 普通市 has two formulas to choose from, 未知市 an unknown method.
std::unique_ptr<Fixture> Open() {
  auto f = MakeFixture(Schema() + Options() +
                       QStringList{Row(1, QStringLiteral("条件市"), QStringLiteral("2011"), QStringLiteral("P≤10"), 1),
                                   Row(2, QStringLiteral("条件市"), QStringLiteral("2100"), QStringLiteral("P>10"), 2),
                                   Row(3, QStringLiteral("插值市"), QStringLiteral("1000"), QStringLiteral("P=2"), 1),
                                   Row(4, QStringLiteral("插值市"), QStringLiteral("1500"), QStringLiteral("P=5"), 2),
                                   Row(5, QStringLiteral("查表市"), QStringLiteral("2011"), QStringLiteral("P≤5"), 1),
                                   Row(6, QStringLiteral("普通市"), QStringLiteral("2011"), QString(), 1),
                                   Row(7, QStringLiteral("普通市"), QStringLiteral("1800"), QString(), 2),
                                   Row(8, QStringLiteral("未知市"), QStringLiteral("2011"), QString(), 1),
                                   QStringLiteral("INSERT INTO autocity VALUES (1, '测试省', '条件市', 2)"),
                                   QStringLiteral("INSERT INTO autocity VALUES (2, '测试省', '插值市', 1)"),
                                   QStringLiteral("INSERT INTO autocity VALUES (3, '测试省', '查表市', 3)"),
                                   QStringLiteral("INSERT INTO autocity VALUES (4, '测试省', '未知市', 9)"),
                                   QStringLiteral("INSERT INTO substorm VALUES (3, 2, 10, 17, 300)")});
  EXPECT_EQ(f->session->OpenDatabase().result, StormSession::OpenResult::Ok);
  return f;
}

void Choose(StormSession& s, const QString& city) {
  s.view.provinceIndex = 0;
  s.selectProvince();
  s.view.cityIndex = int(s.view.cities.indexOf(city));
  ASSERT_GE(s.view.cityIndex, 0);
  s.selectCity();
}

}  // namespace

TEST(CalculationView, LoadingACityCalculatesNothing) {
  auto f = Open();
  StormSession& s = *f->session;
  Choose(s, QStringLiteral("普通市"));
  const ViewState before = s.view;
  ASSERT_FALSE(before.report.isEmpty());

  const LoadedCity& city = s.loadCity(QStringLiteral("测试省"), QStringLiteral("查表市"));
  EXPECT_EQ(city.calcType(), CalcType::LookupTable);
  EXPECT_EQ(city.count(), 1);
  EXPECT_NE(city.table().find(2, 10), nullptr);
  EXPECT_EQ(s.CurrentFormula(), nullptr);
  EXPECT_EQ(s.view.report, before.report);
  EXPECT_EQ(s.view.formulaItems, before.formulaItems);

  // The value verb on the loaded city.
  const CalcResult r = s.calculate(0, {2, 10, 1, 500, 0.65});
  EXPECT_EQ(r.intensity.path, IntensityPath::TableCell);
  EXPECT_EQ(r.q3, 300);
  EXPECT_EQ(s.view.report, before.report);
  EXPECT_EQ(s.loadCity(QStringLiteral("测试省"), QStringLiteral("未知市")).calcType(), CalcType::Unknown);
}

TEST(CalculationView, TheWindowShowsWhatTheCalculationUsed) {
  struct Row {
    const char* city;
    const char* P;
    QString item;     // the item selected in the formula list
    int index;        // its position
    QString caption;  // the panel's single line; empty: the notation is shown
    bool report;
  } rows[] = {
      {"条件市", "5", "公式一 P≤10", 0, "", true},
      {"条件市", "20", "公式二 P>10", 1, "", true},
      {"插值市", "3", "插值法公式 P=3", 2, "", true},
      {"插值市", "5", "公式二 P=5", 1, "", true},
      {"查表市", "2", "直接查表", 1, "q = 300 (L/s.ha)", true},
      {"查表市", "3", "公式一 P≤5", 0, "", true},
      {"查表市", "7", "没有对应的公式", 1, "没有对应的公式", false},
      {"未知市", "2", "公式一 ", 0, "", false},
  };
  auto f = Open();
  StormSession& s = *f->session;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.city) + " P=" + row.P);
    Choose(s, QString::fromUtf8(row.city));
    s.view.inputs = {QString::fromLatin1(row.P), QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("500"),
                     QStringLiteral("0.65")};
    EXPECT_EQ(s.CalculateStorm().kind, CalcOutcome::Done);
    EXPECT_EQ(s.view.formulaItems.value(s.view.formulaIndex), row.item);
    EXPECT_EQ(s.view.formulaIndex, row.index);
    EXPECT_EQ(s.view.panel.mode, row.caption.isEmpty() ? PanelMode::Formula : PanelMode::Plain);
    EXPECT_EQ(s.view.panel.caption, row.caption);
    EXPECT_EQ(s.view.report.isEmpty(), !row.report);
  }
}

TEST(CalculationView, FailuresLeaveTheReportEmptyAndNameTheInput) {
  auto f = Open();
  StormSession& s = *f->session;
  Choose(s, QStringLiteral("普通市"));
  s.view.formulaIndex = 1;
  s.view.inputs = {QStringLiteral("3"), QStringLiteral("15"), QStringLiteral("x"), QStringLiteral("900"),
                   QStringLiteral("0.9")};
  const CalcOutcome rejected = s.CalculateStorm();
  EXPECT_EQ(rejected.kind, CalcOutcome::InputRejected);
  EXPECT_EQ(rejected.input, Input::FlowK);
  EXPECT_TRUE(s.view.report.isEmpty());
  // The inputs before the failing one are kept, those after it are not.
  EXPECT_EQ(s.InputData.A_重现期, 3);
  EXPECT_EQ(s.InputData.A_降雨历时, 15);
  EXPECT_EQ(s.InputData.A_汇水面积, 500);

  s.view.inputs = {QStringLiteral("2"), QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("500"),
                   QStringLiteral("0.65")};
  EXPECT_EQ(s.CalculateStorm().kind, CalcOutcome::Done);
  EXPECT_EQ(s.CurrentFormula(), &s.city.formula(1));
  EXPECT_TRUE(s.view.report.contains(QStringLiteral("q=1800(1+0.811lgP)/(t+8)^0.711")));
  EXPECT_EQ(s.view.panel.numerator, QStringLiteral("1800(1+0.811lgP)"));

  s.view.cityIndex = -1;
  const CalcOutcome none = s.CalculateStorm();
  EXPECT_EQ(none.kind, CalcOutcome::Failed);
  EXPECT_EQ(none.message, QStringLiteral("没有选定省份和城市"));
}
