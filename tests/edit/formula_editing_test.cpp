#include "base/NimbrelleError.h"
#include "edit/FormulaEditing.h"
#include "formula/FormulaObject.h"
#include "store/FormulaDatabase.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <functional>

using namespace TestSupport;
using namespace FormulaEditing;

namespace {

std::unique_ptr<Fixture> Open(const QStringList& rows, const QStringList& custom = {}) {
  auto f = MakeFixture(Schema() + Options() + rows, custom);
  const auto outcome = f->session->OpenDatabase();
  EXPECT_EQ(outcome.result, StormSession::OpenResult::Ok) << outcome.message.toStdString();
  return f;
}

QString Row(int id, const QString& province, const QString& city, int type = 4369, const QString& c = "0.811",
            const QString& a1c = QString(), int prior = 0) {
  return StormRow(id, province, city, type, QStringLiteral("2011"), c, a1c, QStringLiteral("8"),
                  QStringLiteral("0.711"), QString(), QStringLiteral("标题"), prior);
}

FormulaFormValues Values(const QString& province, const QString& city) {
  FormulaFormValues v;
  v.province = province;
  v.city = city;
  v.a1 = QStringLiteral("2011");
  v.second = QStringLiteral("0.811");
  v.b = QStringLiteral("8");
  v.n = QStringLiteral("0.711");
  return v;
}

QString CustomFile(const Fixture& f) { return f.session->paths.CustomFormulaFilePath; }

}  // namespace

TEST(FormulaEditing, KindIsTheSumOfTheThreeChoicesAndReadsBackToTheSameItems) {
  struct Case {
    int unit, style, log;
    int32_t kind;
  };
  const Case cases[] = {{0, 0, 0, 4369}, {0, 0, 1, 8465}, {0, 1, 0, 4625}, {0, 1, 1, 8721},
                        {1, 0, 0, 4386}, {1, 1, 1, 8738}, {2, 0, 0, 4402}, {2, 1, 1, 8754}};
  for (const Case& c : cases) {
    EXPECT_EQ(Kind(c.unit, c.style, c.log), c.kind);
    const ListItems items = ItemsFromKind(c.kind, {1, 1, 1});
    EXPECT_EQ(items.unit, c.unit) << c.kind;
    EXPECT_EQ(items.style, c.style) << c.kind;
    EXPECT_EQ(items.log, c.log) << c.kind;
  }
}

TEST(FormulaEditing, KindsThatFitNoItemKeepThePreviousItems) {
  // The unit field is read whole: q with 0x30 is no unit of the list, nor is
  // i with L/s·ha; a kind without style or log bits changes neither list.
  EXPECT_EQ(ItemsFromKind(0x1 | 0x30 | 0x100 | 0x1000, {2, 1, 1}).unit, 2);
  EXPECT_EQ(ItemsFromKind(0x2 | 0x10 | 0x100 | 0x1000, {1, 1, 1}).unit, 1);
  const ListItems bare = ItemsFromKind(0x11, {0, 1, 1});
  EXPECT_EQ(bare.style, 1);
  EXPECT_EQ(bare.log, 1);
  // Both style bits: style one wins, as the first case tested.
  EXPECT_EQ(ItemsFromKind(0x11 | 0x300 | 0x3000, {1, 1, 1}).style, 0);
  EXPECT_EQ(ItemsFromKind(0x11 | 0x300 | 0x3000, {1, 1, 1}).log, 0);
}

TEST(FormulaEditing, LineValuesAreTrimmedAndTheSecondParameterGoesToItsField) {
  FormulaFormValues v = Values(QStringLiteral(" 测试省\t"), QStringLiteral("测试市 "));
  v.second = QStringLiteral(" 0.811 ");
  FormulaLineValues one = LineValues(v);
  EXPECT_EQ(one.province, QStringLiteral("测试省"));
  EXPECT_EQ(one.city, QStringLiteral("测试市"));
  EXPECT_EQ(one.c, QStringLiteral("0.811"));
  EXPECT_TRUE(one.a1c.isEmpty());
  v.styleItem = 1;
  const FormulaLineValues two = LineValues(v);
  EXPECT_TRUE(two.c.isEmpty());
  EXPECT_EQ(two.a1c, QStringLiteral("0.811"));
  EXPECT_EQ(two.kind, 4625);
  // An ideographic space is no blank: it stays.
  v.a1 = QStringLiteral("\u30002011");
  EXPECT_EQ(LineValues(v).a1, QStringLiteral("\u30002011"));
}

TEST(FormulaEditing, TrialGivesTheCalculationsIntensityOrItsReason) {
  const Trial q = TryFormula(Values("p", "c"), 2, 10);
  ASSERT_TRUE(q.ok) << q.message.toStdString();
  EXPECT_DOUBLE_EQ(q.q, 320.465);

  // mm/min and mm/h are converted to L/s·ha as the report does.
  FormulaFormValues i = Values("p", "c");
  i.unitItem = 1;
  i.a1 = QStringLiteral("12.06");
  const Trial perMinute = TryFormula(i, 2, 10);
  ASSERT_TRUE(perMinute.ok);
  i.unitItem = 2;
  i.a1 = QStringLiteral("723.6");  // 12.06 × 60
  const Trial perHour = TryFormula(i, 2, 10);
  ASSERT_TRUE(perHour.ok);
  EXPECT_NEAR(perMinute.q, perHour.q, 0.002);
  EXPECT_NEAR(perMinute.q, 320.465 * 12.06 / 2011 * 166.67, 0.5);

  FormulaFormValues bad = Values("p", "c");
  bad.b = QStringLiteral("8x");
  EXPECT_FALSE(TryFormula(bad, 2, 10).ok);
  EXPECT_FALSE(TryFormula(bad, 2, 10).message.isEmpty());
  bad.b = QStringLiteral(" ");
  EXPECT_TRUE(TryFormula(bad, 2, 10).incomplete);
  EXPECT_EQ(TryFormula(bad, 2, 10).message, QStringLiteral("请填写[参数b]"));
  // The place of the formula does not matter for its value.
  FormulaFormValues nowhere = Values(QString(), QString());
  EXPECT_TRUE(TryFormula(nowhere, 2, 10).ok);
  EXPECT_TRUE(TrialText(TryFormula(Values("p", "c"), 2, 10), 2, 10).endsWith(QStringLiteral("q=320.465 L/s·ha")));
}

TEST(FormulaEditor, AddWritesANewIdReloadsAndSelectsTheFormula) {
  auto f = Open({Row(1, QStringLiteral("北京"), QStringLiteral("北京"))},
                {QStringLiteral("// 注释"), QStringLiteral("50001|北京|北京|4369|1|1||1|1")});
  FormulaEditor editor(*f->session);
  const FormulaFormValues v = Values(QStringLiteral(" 测试省"), QStringLiteral("测试市 "));
  const int id = editor.Save(v, FormulaEditor::Mode::Add);
  EXPECT_EQ(id, 50002);
  EXPECT_EQ(f->session->custom.CustomFormulaLines.last(),
            QStringLiteral("50002|测试省|测试市|4369|2011|0.811||8|0.711"));
  const CalcOutcome outcome = editor.ReloadAndSelect(v.province, v.city, id);
  EXPECT_EQ(outcome.kind, CalcOutcome::Done) << outcome.message.toStdString();
  const ViewState& view = f->session->view;
  EXPECT_EQ(view.provinces, (QStringList{QStringLiteral("北京"), QStringLiteral("测试省")}));
  EXPECT_EQ(view.provinces.at(view.provinceIndex), QStringLiteral("测试省"));
  EXPECT_EQ(view.cities.at(view.cityIndex), QStringLiteral("测试市"));
  EXPECT_EQ(view.formulaItems.at(view.formulaIndex), QStringLiteral("公式一 自定义"));
  EXPECT_TRUE(view.report.contains(QStringLiteral("暴雨强度q = 320.465(L/S.ha)"))) << view.report.toStdString();

  // Letter case does not matter when the province and city are looked up.
  editor.Save(Values(QStringLiteral("Xsheng"), QStringLiteral("Xshi")), FormulaEditor::Mode::Add);
  editor.ReloadAndSelect(QStringLiteral("XSHENG"), QStringLiteral("xshi"), 50003);
  EXPECT_EQ(view.provinces.at(view.provinceIndex), QStringLiteral("Xsheng"));
  EXPECT_EQ(f->session->CurrentFormula()->id, QStringLiteral("50003"));
}

TEST(FormulaEditor, ModifyKeepsTheIdOfTheCurrentFormula) {
  auto f = Open({Row(1, "省", "市", 4369, "0.811", QString(), 1), Row(2, "省", "市", 4625, QString(), "1632", 2)});
  f->session->view.formulaIndex = 1;
  f->session->selectFormula();
  FormulaEditor editor(*f->session);
  const FormulaFormValues presets = editor.ModifyPresets({0, 0, 0});
  EXPECT_EQ(presets.province, QStringLiteral("省"));
  EXPECT_EQ(presets.styleItem, 1);
  EXPECT_EQ(presets.second, QStringLiteral("1632"));
  FormulaFormValues changed = presets;
  changed.n = QStringLiteral("0.7");
  EXPECT_EQ(editor.Save(changed, FormulaEditor::Mode::Modify), 2);
  EXPECT_EQ(f->session->custom.CustomFormulaLines.last(), QStringLiteral("2|省|市|4625|2011||1632|8|0.7"));
  editor.ReloadAndSelect(presets.province, presets.city, 2);
  const ViewState& view = f->session->view;
  EXPECT_EQ(view.formulaItems, (QStringList{QStringLiteral("公式一 标题"), QStringLiteral("公式二 自定义")}));
  EXPECT_EQ(view.formulaIndex, 1);
  EXPECT_EQ(f->session->CurrentFormula()->n, QStringLiteral("0.7"));
}

TEST(FormulaEditor, RefusedValuesWriteNothing) {
  auto f = Open({Row(1, "省", "市")}, {QStringLiteral("// 注释")});
  const QByteArray before = ReadFile(CustomFile(*f));
  FormulaEditor editor(*f->session);
  FormulaFormValues v = Values("省", "市|乙");
  EXPECT_THROW(editor.Save(v, FormulaEditor::Mode::Add), NimbrelleError);
  v = Values("省", "市");
  v.n = QStringLiteral("  ");
  try {
    editor.Save(v, FormulaEditor::Mode::Add);
    FAIL() << "an empty n was saved";
  } catch (const NimbrelleError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("[参数n]数值有误，请检查！"));
  }
  EXPECT_EQ(ReadFile(CustomFile(*f)), before);
  EXPECT_EQ(f->session->custom.CustomFormulaLines, QStringList{QStringLiteral("// 注释")});
}

TEST(FormulaEditor, DeleteHidesADatabaseFormulaAndChoosesTheProvinceAgain) {
  auto f = Open({Row(1, "省", "甲市"), Row(2, "省", "乙市", 4369, "0.811", QString(), 1),
                 Row(3, "省", "乙市", 4369, "0.9", QString(), 2)});
  ViewState& view = f->session->view;
  view.cityIndex = int(view.cities.indexOf(QStringLiteral("乙市")));
  f->session->selectCity();
  view.formulaIndex = 1;
  f->session->selectFormula();
  FormulaEditor editor(*f->session);
  EXPECT_EQ(editor.DeleteQuestion(),
            QStringLiteral("即将删除\"省-乙市 公式二 标题\"\r\nq=2011(1+0.9lgP)/(t+8)^0.711 (L/s.ha)\r\n是否确定？"));
  EXPECT_EQ(editor.Delete().kind, CalcOutcome::Done);
  EXPECT_EQ(f->session->custom.CustomFormulaLines, QStringList{QStringLiteral("0|3")});
  EXPECT_EQ(view.cityIndex, 0);
  view.cityIndex = int(view.cities.indexOf(QStringLiteral("乙市")));
  f->session->selectCity();
  EXPECT_EQ(view.formulaItems, QStringList{QStringLiteral("公式一 标题")});
}

TEST(FormulaEditor, NothingToModifyOrDeleteIsSaidNotDone) {
  auto f = Open({Row(1, "省", "市")}, {QStringLiteral("0|1")});
  // The only city is hidden: no city, no formula.
  ASSERT_TRUE(f->session->view.cities.isEmpty());
  FormulaEditor editor(*f->session);
  EXPECT_THROW(editor.ModifyPresets({}), NimbrelleError);
  EXPECT_THROW(editor.DeleteQuestion(), NimbrelleError);
  EXPECT_THROW(editor.Delete(), NimbrelleError);
  EXPECT_THROW(editor.Save(Values("省", "市"), FormulaEditor::Mode::Modify), NimbrelleError);
  EXPECT_EQ(f->session->custom.CustomFormulaLines, QStringList{QStringLiteral("0|1")});
}

TEST(FormulaEditing, ParametersTheEvaluatorCannotReadAreNamed) {
  struct Case {
    int style;
    const char* a1;
    const char* second;
    const char* b;
    const char* n;
    const char* message;  // empty: readable
  };
  const Case cases[] = {
      {0, "2011x", "0.811", "8", "0.711", "出错：[参数167A1]“2011x”不是可以计算的数值，请检查！"},
      {0, "２０１１", "0.811", "8", "0.711", "出错：[参数167A1]“２０１１”不是可以计算的数值，请检查！"},
      {0, "2011", "0.8.1", "8", "0.711", "出错：[参数C]“0.8.1”不是可以计算的数值，请检查！"},
      {1, "2011", "abc", "8", "0.711", "出错：[参数167A1C]“abc”不是可以计算的数值，请检查！"},
      {0, "2011", "0.811", "8－", "0.711", "出错：[参数b]“8－”不是可以计算的数值，请检查！"},
      {0, "2011", "0.811", "8", "0.7)", "出错：[参数n]“0.7)”不是可以计算的数值，请检查！"},
      // A negative number is a number: the message says why it cannot be used.
      {0, "2011", "0.811", "8", "-0.7",
       "出错：[参数n]“-0.7”是负数，指数n须为正数（n为负时暴雨强度随历时增大），请检查！"},
      {0, "-2011", "0.811", "8", "0.711", "出错：[参数167A1]“-2011”是负数，公式中这个参数不能带负号，请检查！"},
      // Readable: signs, expressions of P as published, a logarithm that is
      // out of range at some P only.
      {0, "2011", "0.811", "-5", "0.711", ""},
      {0, "885*(1+1.58LG(P+0.66))", "0", "8", "0.711", ""},
      {0, "167*(34.746LN(P-0.107)-8.805)", "0", "32.014+3.805LN(P-7.842)", "0.921-0.002LN(P-0.103)", ""},
  };
  for (const Case& c : cases) {
    FormulaFormValues v = Values(QStringLiteral("省"), QStringLiteral("市"));
    v.styleItem = c.style;
    v.a1 = QString::fromUtf8(c.a1);
    v.second = QString::fromUtf8(c.second);
    v.b = QString::fromUtf8(c.b);
    v.n = QString::fromUtf8(c.n);
    const auto error = FirstUnreadableField(v);
    if (*c.message == 0)
      EXPECT_FALSE(error) << c.a1 << " " << c.b << ": " << error->message.toStdString();
    else
      EXPECT_EQ(error ? error->message : QString(), QString::fromUtf8(c.message)) << c.a1 << " " << c.b;
  }
}

TEST(FormulaEditing, EveryDatabaseFormulaPassesTheReadingCheck) {
  // A modify of any built-in formula keeps working.
  auto f = MakeRealFixture();
  ASSERT_EQ(f->session->OpenDatabase().result, StormSession::OpenResult::Ok);
  FormulaDatabase& db = f->session->db;
  db.query(QStringLiteral("SELECT * FROM storm"));
  ASSERT_GT(db.rowCount(), 100);
  for (int i = 0; i < db.rowCount(); ++i, db.next()) {
    const int32_t kind = db.integer(QStringLiteral("type"));
    if (!(kind & (FormulaKind::StyleOne | FormulaKind::StyleTwo))) continue;  // no formula body to edit
    const ListItems items = ItemsFromKind(kind, {});
    FormulaFormValues v = Values(QStringLiteral("省"), QStringLiteral("市"));
    v.unitItem = items.unit;
    v.styleItem = items.style;
    v.logItem = items.log;
    v.a1 = db.text(QStringLiteral("a1"));
    v.second = db.text(items.style == 1 ? QStringLiteral("a1c") : QStringLiteral("c"));
    v.b = db.text(QStringLiteral("b"));
    v.n = db.text(QStringLiteral("n"));
    if (FirstEmptyField(v)) continue;
    const auto error = FirstUnreadableField(v);
    EXPECT_FALSE(error) << db.text(QStringLiteral("id")).toStdString() << ": " << error->message.toStdString();
  }
}

TEST(FormulaEditing, FullWidthFormsBecomeAscii) {
  const struct {
    const char* typed;
    const char* ascii;
  } rows[] = {
      {"２０１１", "2011"},
      {"０．８１１", "0.811"},
      {"－５", "-5"},
      {"0。711", "0.711"},
      {"−0.7", "-0.7"},  // U+2212, as publications print it
      {"１６７＊（１＋ＬＧ（Ｐ））", "167*(1+LG(P))"},
      {"2011", "2011"},
      {"测试", "测试"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(AsciiParameterText(QString::fromUtf8(row.typed)), QString::fromUtf8(row.ascii)) << row.typed;
}

TEST(FormulaEditor, UnreadableParametersWriteNothing) {
  auto f = Open({Row(1, "省", "市")}, {QStringLiteral("// 注释")});
  const QByteArray before = ReadFile(CustomFile(*f));
  FormulaFormValues v = Values("省", "市");
  v.b = QStringLiteral("８");
  EXPECT_THROW(FormulaEditor(*f->session).Save(v, FormulaEditor::Mode::Add), NimbrelleError);
  EXPECT_EQ(ReadFile(CustomFile(*f)), before);
}

namespace {

QByteArray Utf8WithMark(const QStringList& lines) {
  return QByteArray("\xEF\xBB\xBF") + (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

}  // namespace

TEST(FormulaEditor, ADeletedIdIsNeverGivenAgain) {
  auto f = Open({Row(1, "省", "市")}, {QStringLiteral("// 注释")});
  FormulaEditor editor(*f->session);
  EXPECT_EQ(editor.Save(Values("省", "甲"), FormulaEditor::Mode::Add), 50001);
  EXPECT_EQ(editor.Save(Values("省", "乙"), FormulaEditor::Mode::Add), 50002);
  // Deleting the newest formula, then every custom formula: the ids stay used.
  editor.ReloadAndSelect(QStringLiteral("省"), QStringLiteral("乙"), 50002);
  ASSERT_EQ(f->session->CurrentFormula()->id, QStringLiteral("50002"));
  editor.Delete();
  EXPECT_EQ(editor.Save(Values("省", "丙"), FormulaEditor::Mode::Add), 50003);
  for (const auto& [city, id] : {std::pair{"甲", 50001}, std::pair{"丙", 50003}}) {
    editor.ReloadAndSelect(QStringLiteral("省"), QString::fromUtf8(city), id);
    ASSERT_EQ(f->session->CurrentFormula()->id, QString::number(id));
    editor.Delete();
  }
  EXPECT_EQ(editor.Save(Values("省", "丁"), FormulaEditor::Mode::Add), 50004);

  // A program that reads the file anew (nimbrelle-cli, a second window)
  // knows the ids from the file alone.
  auto other = MakeFixture(Schema() + Options() + QStringList{Row(1, "省", "市")});
  TestSupport::WriteFile(other->session->paths.CustomFormulaFilePath, ReadFile(CustomFile(*f)));
  ASSERT_EQ(other->session->OpenDatabase().result, StormSession::OpenResult::Ok);
  FormulaEditor otherEditor(*other->session);
  otherEditor.ReloadAndSelect(QStringLiteral("省"), QStringLiteral("丁"), 50004);
  otherEditor.Delete();
  EXPECT_EQ(otherEditor.Save(Values("省", "戊"), FormulaEditor::Mode::Add), 50005);
}

TEST(FormulaEditor, ModifyAndDeleteRefuseWhenAnotherWriterChangedTheFormulaMeanwhile) {
  const QString custom = QStringLiteral("50001|省|市|4369|2011|0.811||8|0.711");
  const QString reused = QStringLiteral("50001|省|市|4369|5|5||5|5");
  const QString modified = QStringLiteral("50001|省|市|4369|2011|0.811||9|0.711");
  const QString replaced = QStringLiteral("1|省|市|4369|2011|0.9||8|0.711");
  const struct {
    const char* name;
    int shownId;             // the formula shown: custom 50001 or database formula 1
    QStringList otherWrote;  // the file once another writer has changed it
    const char* nowId;       // the formula shown once refused: the city as the file has it now
    QString nowLine;
  } cases[] = {
      {"custom formula deleted", 50001, {QStringLiteral("// 注释")}, "1", QString()},
      {"custom formula deleted and its id given to another formula",
       50001,
       {QStringLiteral("// 注释"), reused},
       "50001",
       reused},
      {"custom formula modified", 50001, {QStringLiteral("// 注释"), custom, modified}, "50001", modified},
      {"database formula hidden", 1, {QStringLiteral("// 注释"), custom, QStringLiteral("0|1")}, "50001", custom},
      {"database formula replaced", 1, {QStringLiteral("// 注释"), custom, replaced}, "1", replaced},
      {"database formula's replacement removed", 1, {QStringLiteral("// 注释"), custom}, "1", QString()},
  };
  for (const auto& c : cases) {
    for (const bool modify : {true, false}) {
      const std::string name = std::string(c.name) + (modify ? ", modify" : ", delete");
      // The window shows the database formula 1 (replaced by a custom line in
      // the last case) and the custom formula 50001.
      QStringList start = {QStringLiteral("// 注释"), custom};
      if (QString::fromUtf8(c.name).contains(QStringLiteral("replacement")))
        start << QStringLiteral("1|省|市|4369|1|1||1|1");
      auto f = Open({Row(1, "省", "市"), Row(2, "省", "别市")}, start);
      FormulaEditor editor(*f->session);
      ASSERT_TRUE(editor.SelectFormula(QStringLiteral("省"), QStringLiteral("市"), c.shownId)) << name;
      FormulaFormValues changed = editor.ModifyPresets({});
      changed.n = QStringLiteral("0.7");

      const QByteArray meanwhile = Utf8WithMark(c.otherWrote);
      TestSupport::WriteFile(CustomFile(*f), meanwhile);
      try {
        if (modify)
          editor.Save(changed, FormulaEditor::Mode::Modify);
        else
          editor.Delete();
        ADD_FAILURE() << name << ": a formula changed meanwhile was overwritten";
      } catch (const NimbrelleError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("公式%1已被其他程序修改或删除").arg(c.shownId)))
            << e.message().toStdString();
      }
      EXPECT_EQ(ReadFile(CustomFile(*f)), meanwhile) << name;
      // The city is shown again as the file has it, so that the user sees
      // what is there before trying again.
      const TFormulaObject* now = f->session->CurrentFormula();
      ASSERT_TRUE(now) << name;
      EXPECT_EQ(now->id, QString::fromUtf8(c.nowId)) << name;
      EXPECT_EQ(now->customLine, c.nowLine) << name;
      EXPECT_EQ(f->session->view.cities.value(f->session->view.cityIndex), QStringLiteral("市")) << name;
    }
  }
}

TEST(FormulaEditor, ChangesOfOtherFormulasMeanwhileDoNotStopAModifyOrDelete) {
  const QString custom = QStringLiteral("50001|省|市|4369|2011|0.811||8|0.711");
  auto f = Open({Row(1, "省", "市")}, {custom});
  FormulaEditor editor(*f->session);
  ASSERT_TRUE(editor.SelectFormula(QStringLiteral("省"), QStringLiteral("市"), 50001));
  // Another writer adds a formula and hides another.
  const QString others = QStringLiteral("50002|省|别市|4369|1|1||1|1");
  TestSupport::WriteFile(CustomFile(*f), Utf8WithMark({custom, others, QStringLiteral("0|7")}));
  FormulaFormValues changed = editor.ModifyPresets({});
  changed.b = QStringLiteral("9");
  EXPECT_EQ(editor.Save(changed, FormulaEditor::Mode::Modify), 50001);
  editor.ReloadAndSelect(QStringLiteral("省"), QStringLiteral("市"), 50001);
  ASSERT_EQ(f->session->CurrentFormula()->b, QStringLiteral("9"));
  editor.Delete();
  const QStringList lines = f->session->custom.CustomFormulaLines;
  EXPECT_TRUE(lines.contains(others));
  EXPECT_TRUE(lines.contains(QStringLiteral("0|7")));
  EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("50001|")));
}
