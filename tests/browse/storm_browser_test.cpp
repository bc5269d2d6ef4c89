#include "base/NimbrelleError.h"
#include "browse/ChineseOrder.h"
#include "browse/StormBrowser.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace TestSupport;

namespace {

// A valid style-one formula row; only ids, names, titles and conditions vary.
QString Row(int id, const QString& province, const QString& city, const QString& title = QString(), int prior = 0,
            const QString& hide = QString(), const QString& condition = QString()) {
  return StormRow(id, province, city, 4369, QStringLiteral("2001"), QStringLiteral("0.811"), QString(),
                  QStringLiteral("8"), QStringLiteral("0.711"), condition, title, prior, hide, QStringLiteral("全市"),
                  QStringLiteral("出处"));
}

QString CustomLine(const QString& id, const QString& province, const QString& city) {
  return QStringLiteral("%1|%2|%3|4369|1800|0.7||9|0.7").arg(id, province, city);
}

std::unique_ptr<Fixture> Open(const QStringList& rows, const QStringList& custom = {}) {
  auto f = MakeFixture(Schema() + Options() + rows, custom);
  const auto outcome = f->session->OpenDatabase();
  EXPECT_EQ(outcome.result, StormSession::OpenResult::Ok) << outcome.message.toStdString();
  return f;
}

void ChooseProvince(StormSession& s, const QString& province) {
  s.view.provinceIndex = int(s.view.provinces.indexOf(province));
  ASSERT_GE(s.view.provinceIndex, 0) << province.toStdString();
  s.selectProvince();
}

void ChooseCity(StormSession& s, const QString& province, const QString& city) {
  ChooseProvince(s, province);
  s.view.cityIndex = int(s.view.cities.indexOf(city));
  ASSERT_GE(s.view.cityIndex, 0) << city.toStdString();
  s.selectCity();
}

QStringList Ids(const StormSession& s) {
  QStringList ids;
  for (const TFormulaObject* f : s.calc.formulaItemRecords) ids << f->id;
  return ids;
}

TEST(NumberToChinese, Captions) {
  const struct {
    int k;
    const char* text;
  } rows[] = {{1, "一"},      {9, "九"},    {10, "十"},     {11, "十一"}, {19, "十九"}, {20, "二十"},
              {23, "二十三"}, {90, "九十"}, {99, "九十九"}, {100, "100"}, {123, "123"}};
  for (const auto& row : rows) EXPECT_EQ(NumberToChinese(row.k), QString::fromUtf8(row.text)) << "k = " << row.k;
}

TEST(ProvinceAndCityLists, MergeDatabaseAndCustomFormulas) {
  auto f = Open(
      {
          Row(1, QStringLiteral("广东"), QStringLiteral("广州")),
          Row(2, QStringLiteral("广东"), QStringLiteral("广州")),
          Row(3, QStringLiteral("广东"), QStringLiteral("深圳")),
          Row(4, QStringLiteral("广东"), QStringLiteral("佛山"), QString(), 0, QStringLiteral("x")),  // hidden row
          Row(5, QStringLiteral("广东"), QStringLiteral("韶关")),
          Row(6, QStringLiteral("广东"), QStringLiteral("珠海")),
          Row(7, QStringLiteral("上海"), QStringLiteral("上海")),
          Row(8, QStringLiteral("北京"), QStringLiteral("北京")),
          Row(9, QStringLiteral("西藏"), QStringLiteral("拉萨"), QString(), 0, QStringLiteral("1")),
      },
      {
          QStringLiteral("// 50009|注释省|注释市|4369|1|2||3|4"),
          CustomLine(QStringLiteral("50001"), QStringLiteral(" 广东 "), QStringLiteral(" 广州 ")),  // same city once
          CustomLine(QStringLiteral("50002"), QStringLiteral("广东"), QStringLiteral("东莞")),
          CustomLine(QStringLiteral("50003"), QStringLiteral("新省"), QStringLiteral("新市")),
          CustomLine(QStringLiteral("50004"), QStringLiteral("广东省"), QStringLiteral("潮州")),
          QStringLiteral("0|5| 6"),  // hides 韶关; " 6" equals no id, so 珠海 stays
      });
  StormSession& s = *f->session;
  // Pinyin order; hidden-only 西藏 missing; a custom province of its own.
  EXPECT_EQ(s.view.provinces, (QStringList{QStringLiteral("北京"), QStringLiteral("广东"), QStringLiteral("广东省"),
                                           QStringLiteral("上海"), QStringLiteral("新省")}));
  ChooseProvince(s, QStringLiteral("广东"));
  EXPECT_EQ(s.view.cities, (QStringList{QStringLiteral("东莞"), QStringLiteral("广州"), QStringLiteral("深圳"),
                                        QStringLiteral("珠海")}));
  EXPECT_EQ(s.view.cityIndex, 0);
  EXPECT_EQ(Ids(s), QStringList{QStringLiteral("50002")});  // the first city's formulas are listed

  ChooseProvince(s, QStringLiteral("新省"));
  EXPECT_EQ(s.view.cities, QStringList{QStringLiteral("新市")});
  EXPECT_EQ(s.view.formulaItems, QStringList{QStringLiteral("公式一 自定义")});
}

TEST(CityFormulas, CustomLinesCarryTheirSourceAndTitleAfterTheNineFields) {
  auto f = Open({}, {
                        CustomLine(QStringLiteral("50001"), QStringLiteral("新省"), QStringLiteral("新市")),
                        CustomLine(QStringLiteral("50002"), QStringLiteral("新省"), QStringLiteral("新市")) +
                            QStringLiteral("| 由1981–2020年资料编制 "),
                        CustomLine(QStringLiteral("50003"), QStringLiteral("新省"), QStringLiteral("新市")) +
                            QStringLiteral("|由表编制| 编制 |后来的字段"),
                        CustomLine(QStringLiteral("50004"), QStringLiteral("新省"), QStringLiteral("新市")) +
                            QStringLiteral("|| "),
                    });
  StormSession& s = *f->session;
  ChooseCity(s, QStringLiteral("新省"), QStringLiteral("新市"));
  EXPECT_EQ(s.view.formulaItems, (QStringList{QStringLiteral("公式一 自定义"), QStringLiteral("公式二 自定义"),
                                              QStringLiteral("公式三 编制"), QStringLiteral("公式四 自定义")}));
  const auto& records = s.calc.formulaItemRecords;
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0]->A_source, QString());
  EXPECT_EQ(records[1]->A_source, QStringLiteral("由1981–2020年资料编制"));
  EXPECT_EQ(records[2]->A_source, QStringLiteral("由表编制"));
}

TEST(ProvinceAndCityLists, OnlyLetterCaseMakesNamesEqual) {
  // Bracket widths and full-width letters are other names: a custom city
  // written with ASCII brackets is listed beside the database's full-width
  // one and its formulas are reached. Latin names sort where pinyin puts them.
  auto f = Open(
      {Row(1, QStringLiteral("重庆"), QStringLiteral("北碚区（北部）")),
       Row(2, QStringLiteral("安徽"), QStringLiteral("合肥")), Row(3, QStringLiteral("浙江"), QStringLiteral("杭州")),
       Row(4, QStringLiteral("ＡＢ省"), QStringLiteral("甲市"))},
      {CustomLine(QStringLiteral("50001"), QStringLiteral("重庆"), QStringLiteral("北碚区(北部)")),
       CustomLine(QStringLiteral("50002"), QStringLiteral("AB省"), QStringLiteral("乙市")),
       CustomLine(QStringLiteral("50003"), QStringLiteral("ab省"), QStringLiteral("丙市")),
       CustomLine(QStringLiteral("50004"), QStringLiteral("Zeta"), QStringLiteral("丁市"))});
  StormSession& s = *f->session;
  EXPECT_EQ(s.view.provinces, (QStringList{QStringLiteral("ＡＢ省"), QStringLiteral("AB省"), QStringLiteral("安徽"),
                                           QStringLiteral("重庆"), QStringLiteral("Zeta"), QStringLiteral("浙江")}));
  ChooseProvince(s, QStringLiteral("重庆"));
  ASSERT_EQ(s.view.cities.size(), 2);
  EXPECT_TRUE(s.view.cities.contains(QStringLiteral("北碚区(北部)")));
  ChooseCity(s, QStringLiteral("重庆"), QStringLiteral("北碚区(北部)"));
  EXPECT_EQ(Ids(s), QStringList{QStringLiteral("50001")});
  ChooseCity(s, QStringLiteral("重庆"), QStringLiteral("北碚区（北部）"));
  EXPECT_EQ(Ids(s), QStringList{QStringLiteral("1")});
  ChooseCity(s, QStringLiteral("ＡＢ省"), QStringLiteral("甲市"));
  EXPECT_EQ(Ids(s), QStringList{QStringLiteral("4")});
}

TEST(ProvinceAndCityLists, NamesMergedByLetterCaseKeepAllTheirFormulas) {
  // One list entry stands for every spelling of its case; the formulas of
  // each spelling stay reachable behind it.
  auto f = Open({Row(1, QStringLiteral("安徽"), QStringLiteral("Hefei"))},
                {CustomLine(QStringLiteral("50001"), QStringLiteral("AB省"), QStringLiteral("乙市")),
                 CustomLine(QStringLiteral("50002"), QStringLiteral("ab省"), QStringLiteral("丙市")),
                 CustomLine(QStringLiteral("50003"), QStringLiteral("ab省"), QStringLiteral("乙市")),
                 CustomLine(QStringLiteral("50004"), QStringLiteral("安徽"), QStringLiteral("HEFEI"))});
  StormSession& s = *f->session;
  ASSERT_EQ(s.view.provinces.count(QStringLiteral("AB省")) + s.view.provinces.count(QStringLiteral("ab省")), 1);
  const QString ab =
      s.view.provinces.contains(QStringLiteral("AB省")) ? QStringLiteral("AB省") : QStringLiteral("ab省");
  ChooseProvince(s, ab);
  EXPECT_EQ(s.view.cities, (QStringList{QStringLiteral("丙市"), QStringLiteral("乙市")}));
  ChooseCity(s, ab, QStringLiteral("乙市"));
  EXPECT_EQ(Ids(s), (QStringList{QStringLiteral("50001"), QStringLiteral("50003")}));
  ChooseCity(s, QStringLiteral("安徽"), QStringLiteral("Hefei"));
  EXPECT_EQ(Ids(s), (QStringList{QStringLiteral("1"), QStringLiteral("50004")}));
}

TEST(ProvinceAndCityLists, NameLookUpIgnoresLetterCaseOnly) {
  const QStringList names{QStringLiteral("ab省"), QStringLiteral("安徽"), QStringLiteral("北碚区(北部)"),
                          QStringLiteral("北碚区（北部）")};
  EXPECT_EQ(IndexOfName(names, QStringLiteral("ab省")), 0);
  EXPECT_EQ(IndexOfName(names, QStringLiteral("AB省")), 0);
  EXPECT_EQ(IndexOfName(names, QStringLiteral("北碚区（北部）")), 3);
  EXPECT_EQ(IndexOfName(names, QStringLiteral("ＡＢ省")), -1);
  EXPECT_EQ(IndexOfName(names, QStringLiteral("合肥")), -1);
}

TEST(ProvinceAndCityLists, SortedUniqueNamesIgnoreLetterCaseOnly) {
  const QStringList sorted =
      SortedUniqueChinese({QStringLiteral("浙江"), QStringLiteral("ab省"), QStringLiteral("北京"),
                           QStringLiteral("AB省"), QStringLiteral("Beijing"), QStringLiteral("北碚区(北部)"),
                           QStringLiteral("北碚区（北部）"), QStringLiteral("安徽"), QStringLiteral("Iowa"),
                           QStringLiteral("湖北"), QStringLiteral("江西"), QStringLiteral("zeta")});
  // The first spelling of a name met in the list stands for the others of its case.
  EXPECT_EQ(sorted, (QStringList{QStringLiteral("ab省"), QStringLiteral("安徽"), QStringLiteral("Beijing"),
                                 QStringLiteral("北碚区(北部)"), QStringLiteral("北碚区（北部）"),
                                 QStringLiteral("北京"), QStringLiteral("湖北"), QStringLiteral("Iowa"),
                                 QStringLiteral("江西"), QStringLiteral("zeta"), QStringLiteral("浙江")}));
}

TEST(ProvinceAndCityLists, HideLineFoundAnywhereAndOnlyTheFirstCounts) {
  auto f = Open(
      {Row(1, QStringLiteral("广东"), QStringLiteral("广州")), Row(2, QStringLiteral("广东"), QStringLiteral("深圳")),
       Row(3, QStringLiteral("广东"), QStringLiteral("韶关"))},
      {CustomLine(QStringLiteral("50001"), QStringLiteral("北京"), QStringLiteral("北京")), QStringLiteral(" 0|2"),
       QStringLiteral("0|3")});
  StormSession& s = *f->session;
  ChooseProvince(s, QStringLiteral("广东"));
  EXPECT_EQ(s.view.cities, (QStringList{QStringLiteral("广州"), QStringLiteral("韶关")}));
}

TEST(ProvinceAndCityLists, NamesWithQuotesAreFoundLikeAnyOther) {
  const QString odd = QStringLiteral("东\"省' OR 1=1 --");
  auto f = Open({Row(1, odd, QStringLiteral("市\"甲")), Row(2, QStringLiteral("广东"), QStringLiteral("广州"))});
  StormSession& s = *f->session;
  ChooseCity(s, odd, QStringLiteral("市\"甲"));
  EXPECT_EQ(Ids(s), QStringList{QStringLiteral("1")});
}

TEST(ProvinceAndCityLists, ProvinceWithoutCitiesClearsTheFormulas) {
  auto f = Open(
      {Row(1, QStringLiteral("广东"), QStringLiteral("广州")), Row(2, QStringLiteral("北京"), QStringLiteral("北京"))},
      {QStringLiteral("0|2")});
  StormSession& s = *f->session;
  ChooseProvince(s, QStringLiteral("广东"));
  ASSERT_FALSE(s.calc.CityFormulas.isEmpty());
  ChooseProvince(s, QStringLiteral("北京"));
  EXPECT_TRUE(s.view.cities.isEmpty());
  EXPECT_EQ(s.view.cityIndex, -1);
  EXPECT_TRUE(s.calc.CityFormulas.isEmpty());
  EXPECT_TRUE(s.calc.formulaItemRecords.empty());
  EXPECT_EQ(s.calc.CurrentFormula, nullptr);
  EXPECT_TRUE(s.view.formulaItems.isEmpty());
  EXPECT_EQ(s.view.formulaIndex, -1);
  EXPECT_TRUE(s.view.notice.isEmpty());
  EXPECT_TRUE(s.view.report.isEmpty());
  EXPECT_FALSE(s.view.modifyEnabled);
}

TEST(ProvinceAndCityLists, BadCustomLineIsSkippedByTheCityList) {
  auto f = Open(
      {Row(1, QStringLiteral("广东"), QStringLiteral("广州")), Row(2, QStringLiteral("北京"), QStringLiteral("北京"))});
  StormSession& s = *f->session;
  ChooseProvince(s, QStringLiteral("北京"));
  s.custom.CustomFormulaLines << QStringLiteral("50001|广东");  // no city field
  s.view.provinceIndex = int(s.view.provinces.indexOf(QStringLiteral("广东")));
  EXPECT_NO_THROW(s.selectProvince());
  EXPECT_EQ(s.view.cities, QStringList{QStringLiteral("广州")});
}

TEST(CityFormulas, CustomLinesReplaceAndHideLineRemoves) {
  auto f = Open(
      {
          Row(11, QStringLiteral("广东"), QStringLiteral("广州"), QStringLiteral("甲"), 3),
          Row(12, QStringLiteral("广东"), QStringLiteral("广州"), QStringLiteral("乙"), 1),
          Row(13, QStringLiteral("广东"), QStringLiteral("广州"), QStringLiteral("丙"), 2),
          Row(14, QStringLiteral("广东"), QStringLiteral("广州"), QStringLiteral("丁"), 4, QStringLiteral("隐")),
          Row(15, QStringLiteral("广东"), QStringLiteral("广州"), QStringLiteral("戊"), 5),
      },
      {
          QStringLiteral("13|广东|广州|4369|1000|0.5||5|0.5"),  // replaces 丙, moves to the end
          QStringLiteral("50001|广东|广州|4369|1100|0.5||5|0.5"),
          QStringLiteral("50001|广东|广州|4369|1200|0.6||6|0.6"),  // the last line of an id wins
          QStringLiteral("15|广东|广州|4369|1300|0.5||5|0.5"),     // replacement of a hidden formula: hidden too
          QStringLiteral("0|15"),
      });
  StormSession& s = *f->session;
  ChooseCity(s, QStringLiteral("广东"), QStringLiteral("广州"));
  // prior order 12, 13, 11, 14 (a hidden row still belongs to its listed city).
  EXPECT_EQ(Ids(s), (QStringList{QStringLiteral("12"), QStringLiteral("11"), QStringLiteral("14"), QStringLiteral("13"),
                                 QStringLiteral("50001")}));
  EXPECT_EQ(s.view.formulaItems,
            (QStringList{QStringLiteral("公式一 乙"), QStringLiteral("公式二 甲"), QStringLiteral("公式三 丁"),
                         QStringLiteral("公式四 自定义"), QStringLiteral("公式五 自定义")}));
  EXPECT_EQ(s.view.notice, QStringLiteral("共包括5个公式"));
  EXPECT_EQ(s.view.formulaIndex, 0);
  EXPECT_TRUE(s.view.formulaListEnabled);
  EXPECT_TRUE(s.view.modifyEnabled);

  const TFormulaObject* replaced = s.calc.formulaItemRecords[3];
  EXPECT_EQ(replaced->a1, QStringLiteral("1000"));
  EXPECT_TRUE(replaced->A_Area.isEmpty());
  EXPECT_TRUE(replaced->A_source.isEmpty());
  EXPECT_TRUE(replaced->A_condition.isEmpty());
  EXPECT_EQ(s.calc.formulaItemRecords[4]->a1, QStringLiteral("1200"));
  EXPECT_EQ(s.calc.formulaItemRecords[4]->Formula_Type, 4369);
  EXPECT_EQ(s.calc.formulaItemRecords[0]->A_Area, QStringLiteral("全市"));
  // Records and items are one list.
  for (int i = 0; i < s.calc.CityFormulas.count(); ++i)
    EXPECT_EQ(s.calc.CityFormulas.at(i), s.calc.formulaItemRecords[std::size_t(i)]);
}

TEST(CityFormulas, ManyFormulasGetChineseNumbers) {
  QStringList rows;
  for (int i = 1; i <= 23; ++i) rows << Row(i, QStringLiteral("广东"), QStringLiteral("广州"), QStringLiteral("T"), i);
  auto f = Open(rows);
  const QStringList& items = f->session->view.formulaItems;
  ASSERT_EQ(items.size(), 23);
  EXPECT_EQ(items[10], QStringLiteral("公式十一 T"));
  EXPECT_EQ(items[19], QStringLiteral("公式二十 T"));
  EXPECT_EQ(items[22], QStringLiteral("公式二十三 T"));
}

TEST(CityFormulas, LookupCitiesAndTheReturnPeriodList) {
  auto f = Open({
      Row(1, QStringLiteral("广东"), QStringLiteral("广州"), QStringLiteral("P2"), 1, QString(), QStringLiteral("P=2")),
      Row(2, QStringLiteral("广东"), QStringLiteral("广州"), QStringLiteral("P5"), 2, QString(), QStringLiteral("P=5")),
      Row(3, QStringLiteral("广东"), QStringLiteral("广州"), QStringLiteral("P10"), 3, QString(),
          QStringLiteral("P=10")),
      Row(4, QStringLiteral("广东"), QStringLiteral("深圳"), QStringLiteral("总"), 1, QString(), QStringLiteral("P=2")),
      Row(5, QStringLiteral("广东"), QStringLiteral("韶关"), QStringLiteral("普通"), 1),
      QStringLiteral("INSERT INTO autocity VALUES (1, '广东', '广州', 4)"),
      QStringLiteral("INSERT INTO autocity VALUES (2, '广东', '深圳', 2)"),
  });
  StormSession& s = *f->session;
  s.view.input(Input::RepeatYear) = QStringLiteral("7");
  ChooseCity(s, QStringLiteral("广东"), QStringLiteral("广州"));
  EXPECT_EQ(s.view.notice, QStringLiteral("共包括3个公式 [按P-t自动计算]"));
  ASSERT_EQ(s.view.formulaItems.size(), 4);
  EXPECT_EQ(s.view.formulaItems.last().isEmpty(), false);  // the result slot (the calculation renames it)
  EXPECT_EQ(s.calc.formulaItemRecords.size(), 3u);
  EXPECT_FALSE(s.view.formulaListEnabled);
  EXPECT_FALSE(s.view.modifyEnabled);
  EXPECT_EQ(s.view.repeatYears, (QStringList{QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("10")}));
  EXPECT_EQ(s.view.repeatYearIndex, 0);
  EXPECT_TRUE(s.view.repeatYearListVisible);
  EXPECT_EQ(s.view.input(Input::RepeatYear), QStringLiteral("2"));

  ChooseCity(s, QStringLiteral("广东"), QStringLiteral("深圳"));
  EXPECT_EQ(s.view.notice, QStringLiteral("共包括1个公式 [按P-t自动计算]"));
  EXPECT_FALSE(s.view.repeatYearListVisible);
  EXPECT_FALSE(s.view.formulaListEnabled);

  ChooseCity(s, QStringLiteral("广东"), QStringLiteral("韶关"));
  EXPECT_EQ(s.view.notice, QStringLiteral("共包括1个公式"));
  EXPECT_EQ(s.view.formulaItems, QStringList{QStringLiteral("公式一 普通")});
  EXPECT_FALSE(s.view.repeatYearListVisible);
  EXPECT_TRUE(s.view.formulaListEnabled);
  EXPECT_TRUE(s.view.modifyEnabled);
}

TEST(CityFormulas, ResultSlotIsNamedTemporaryBeforeTheCalculation) {
  // A lookup city whose calc_type calculates nothing leaves the slot as the
  // city choice made it.
  auto f = Open({Row(1, QStringLiteral("广东"), QStringLiteral("广州"), QStringLiteral("甲"), 1),
                 QStringLiteral("INSERT INTO autocity VALUES (1, '广东', '广州', 9)")});
  EXPECT_EQ(f->session->view.formulaItems, (QStringList{QStringLiteral("公式一 甲"), QStringLiteral("临时")}));
}

TEST(CityFormulas, ReturnPeriodThatIsNoNumberStopsBeforeSelecting) {
  auto f = MakeFixture(Schema() + Options() +
                           QStringList{Row(1, QStringLiteral("广东"), QStringLiteral("广州"), QStringLiteral("甲"), 1,
                                           QString(), QStringLiteral("P=2")),
                                       QStringLiteral("INSERT INTO autocity VALUES (1, '广东', '广州', 4)")},
                       {CustomLine(QStringLiteral("50001"), QStringLiteral("广东"), QStringLiteral("广州"))});
  EXPECT_THROW(f->session->OpenDatabase(), NimbrelleError);
  const StormSession& s = *f->session;
  EXPECT_EQ(s.view.formulaItems.size(), 3);  // listed, with the result slot
  EXPECT_EQ(s.view.formulaIndex, -1);        // but none selected
  EXPECT_EQ(s.calc.CurrentFormula, nullptr);
}

TEST(CityFormulas, CustomLinesWithABadKindOrTooFewFieldsAreSkipped) {
  auto f = Open(
      {Row(1, QStringLiteral("广东"), QStringLiteral("广州")), Row(2, QStringLiteral("北京"), QStringLiteral("北京"))});
  StormSession& s = *f->session;
  s.custom.CustomFormulaLines << QStringLiteral("50001|广东|广州|q4369|1|2||3|4");
  s.view.provinceIndex = int(s.view.provinces.indexOf(QStringLiteral("广东")));
  EXPECT_NO_THROW(s.selectProvince());
  EXPECT_EQ(s.view.formulaItems.size(), 1);
  s.custom.CustomFormulaLines.last() = QStringLiteral("50001|广东|广州|4369|1|2");
  EXPECT_NO_THROW(s.selectCity());
  EXPECT_EQ(s.view.formulaItems.size(), 1);
}

TEST(CityFormulas, AreaPictureOnlyWhenTheOptionIsOn) {
  auto f = Open({Row(1, QStringLiteral("广东"), QStringLiteral("广州"))});
  StormSession& s = *f->session;
  int shown = 0;
  s.browser.ShowAreaDefine = [&] { ++shown; };
  s.view.showAreaPicture = false;
  s.selectCity();
  EXPECT_EQ(shown, 0);
  s.view.showAreaPicture = true;
  s.selectCity();
  EXPECT_EQ(shown, 1);
}

TEST(WalkAll, ReportsWhatFails) {
  auto f = Open(
      {Row(1, QStringLiteral("广东"), QStringLiteral("广州")), Row(2, QStringLiteral("广东"), QStringLiteral("深圳")),
       Row(3, QStringLiteral("北京"), QStringLiteral("北京"))},
      {CustomLine(QStringLiteral("50001"), QStringLiteral("广东"), QStringLiteral("深圳"))});
  StormSession& s = *f->session;
  int cities = 0;
  EXPECT_TRUE(s.browser.WalkAll([&] { ++cities; }).empty());
  EXPECT_EQ(cities, 3);

  s.custom.CustomFormulaLines << QStringLiteral("50002|广东|广州|4369|1|2||3|x");  // the evaluator cannot read n
  const auto failures = s.browser.WalkAll();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].province, QStringLiteral("广东"));
  EXPECT_EQ(failures[0].city, QStringLiteral("广州"));
}

TEST(WalkAll, EveryFormulaOfTheBuiltInDatabaseCalculates) {
  auto f = MakeRealFixture();
  ASSERT_EQ(f->session->OpenDatabase().result, StormSession::OpenResult::Ok);
  for (const auto& failure : f->session->browser.WalkAll())
    ADD_FAILURE() << failure.province.toStdString() << " " << failure.city.toStdString() << " "
                  << failure.formula.toStdString() << ": " << failure.message.toStdString();
}

}  // namespace
