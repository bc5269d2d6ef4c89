#include "base/NimbrelleError.h"
#include "session/SettingsFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

using namespace TestSupport;

namespace {

QString Row(int id, const QString& province, const QString& city, const QString& title, int prior) {
  return StormRow(id, province, city, 4369, QStringLiteral("2001"), QStringLiteral("0.811"), QString(),
                  QStringLiteral("8"), QStringLiteral("0.711"), QString(), title, prior);
}

QStringList Data() {
  return Schema() + Options() +
         QStringList{Row(1, QStringLiteral("北京"), QStringLiteral("北京"), QStringLiteral("京"), 1),
                     Row(2, QStringLiteral("广东"), QStringLiteral("潮州"), QStringLiteral("潮"), 1),
                     Row(3, QStringLiteral("广东"), QStringLiteral("广州"), QStringLiteral("甲"), 1),
                     Row(4, QStringLiteral("广东"), QStringLiteral("广州"), QStringLiteral("乙"), 2),
                     Row(5, QStringLiteral("广东"), QStringLiteral("广州"), QStringLiteral("丙"), 3)};
}

class LastDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture = MakeFixture(Data());
    ASSERT_EQ(s().OpenDatabase().result, StormSession::OpenResult::Ok);
  }
  StormSession& s() { return *fixture->session; }
  QString settingsPath() { return s().paths.SettingsFilePath; }
  void writeSettings(const QString& text) { WriteFile(settingsPath(), text.toUtf8()); }
  QString settingsText() { return QString::fromUtf8(ReadFile(settingsPath())); }

  // A second start over the same files, as after closing the program.
  std::unique_ptr<StormSession> restart() {
    s().CloseDatabase();
    auto next = std::make_unique<StormSession>(s().paths, FixedMeasure(), FixturePassword());
    EXPECT_EQ(next->OpenDatabase().result, StormSession::OpenResult::Ok);
    return next;
  }
  void choose(const QString& province, const QString& city) {
    s().view.provinceIndex = int(s().view.provinces.indexOf(province));
    s().selectProvince();
    s().view.cityIndex = int(s().view.cities.indexOf(city));
    s().selectCity();
  }

  std::unique_ptr<Fixture> fixture;
};

TEST_F(LastDataTest, SaveThenLoadRestoresTheLastState) {
  choose(QStringLiteral("广东"), QStringLiteral("广州"));
  s().view.formulaIndex = 2;
  s().view.input(Input::RepeatYear) = QStringLiteral("5");
  s().view.input(Input::FlowArea) = QStringLiteral("abc");  // kept as typed
  s().view.showAreaPicture = false;
  s().SaveLastData();

  auto next = restart();
  EXPECT_EQ(next->view.provinceIndex, 0);  // the first start selects 北京
  next->LoadLastData();
  const ViewState& v = next->view;
  EXPECT_EQ(v.provinces.value(v.provinceIndex), QStringLiteral("广东"));
  EXPECT_EQ(v.cities.value(v.cityIndex), QStringLiteral("广州"));
  EXPECT_EQ(v.formulaIndex, 2);
  EXPECT_EQ(v.formulaItems.value(2), QStringLiteral("公式三 丙"));
  EXPECT_EQ(v.input(Input::RepeatYear), QStringLiteral("5"));
  EXPECT_EQ(v.input(Input::StormTime), QStringLiteral("10"));
  EXPECT_EQ(v.input(Input::FlowArea), QStringLiteral("abc"));
  EXPECT_FALSE(v.showAreaPicture);
}

TEST_F(LastDataTest, FileHoldsNineKeysWithBooleansAsDigitsAndKeepsTheRest) {
  writeSettings(QStringLiteral("[别的]\n键=值\n[LASTDATA]\n旧键=留着\n"));
  s().SaveLastData();
  const QString text = settingsText();
  for (const char* line :
       {"省=北京", "市=北京", "公式编号=0", "重现期=2", "降雨历时=10", "流量校正系数=1", "汇水面积=500",
        "综合径流系数=0.65", "显示适用范围图示=1", "[OPTIONS]", "[别的]", "键=值", "旧键=留着"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
  s().view.showAreaPicture = false;
  s().SaveLastData();
  EXPECT_TRUE(settingsText().contains(QStringLiteral("显示适用范围图示=0")));
}

TEST_F(LastDataTest, CityListWithoutSelectionLeavesItsKeyAndNoFormulaIsMinusOne) {
  writeSettings(QStringLiteral("[LASTDATA]\n省=广东\n市=广州\n公式编号=2\n"));
  s().view.cityIndex = -1;
  s().view.formulaIndex = -1;
  s().view.input(Input::StormTime) = QStringLiteral("20");
  s().SaveLastData();
  const QString text = settingsText();
  EXPECT_TRUE(text.contains(QStringLiteral("省=北京")));
  EXPECT_TRUE(text.contains(QStringLiteral("市=广州")));
  EXPECT_TRUE(text.contains(QStringLiteral("公式编号=-1"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("降雨历时=20")));
}

TEST(LastData, ReturnPeriodFromTheCitysListIsKeptAtTheNextStart) {
  // Two cities whose return periods are offered as a list (2, 5, 10); the
  // province's first city runs its choice before the stored city's does.
  QStringList data = Schema() + Options();
  int id = 1;
  for (const char* city : {"甲市", "乙市"}) {
    data << QStringLiteral("INSERT INTO autocity VALUES (%1, '测试省', '%2', 4)").arg(id).arg(QString::fromUtf8(city));
    for (const char* period : {"2", "5", "10"}) {
      // Each row lists in the order of its id.
      const int row = id++;
      data << StormRow(row, QStringLiteral("测试省"), QString::fromUtf8(city), 4369, QStringLiteral("2001"),
                       QStringLiteral("0.811"), QString(), QStringLiteral("8"), QStringLiteral("0.711"),
                       QStringLiteral("P=") + QString::fromUtf8(period),
                       QStringLiteral("P=") + QString::fromUtf8(period), row);
    }
  }
  const struct {
    const char* stored;
    const char* restored;
    int index;
  } rows[] = {{"10", "10", 2}, {"5", "5", 1}, {"7", "2", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    auto f = MakeFixture(data);
    StormSession& session = *f->session;
    ASSERT_EQ(session.OpenDatabase().result, StormSession::OpenResult::Ok);
    WriteFile(
        session.paths.SettingsFilePath,
        QStringLiteral("[LASTDATA]\n省=测试省\n市=乙市\n重现期=%1\n").arg(QString::fromUtf8(row.stored)).toUtf8());
    const CalcOutcome outcome = session.LoadLastData();
    ASSERT_EQ(outcome.kind, CalcOutcome::Done) << outcome.message.toStdString();
    const ViewState& v = session.view;
    EXPECT_EQ(v.cities.value(v.cityIndex), QStringLiteral("乙市"));
    EXPECT_EQ(v.input(Input::RepeatYear), QString::fromUtf8(row.restored));
    EXPECT_EQ(v.repeatYearIndex, row.index);
    EXPECT_TRUE(v.report.contains(QStringLiteral("P = %1年").arg(QString::fromUtf8(row.restored))))
        << v.report.toStdString();
  }
}

TEST_F(LastDataTest, FormulaNumberForms) {
  const struct {
    const char* stored;
    int index;
  } rows[] = {{"1", 1}, {"abc", 0}, {"0x2", 2}, {"0X2", 2}, {"2.0", 0}, {"", 0}, {"7", -1}, {"-1", -1}};
  for (const auto& row : rows) {
    writeSettings(QStringLiteral("[LASTDATA]\n省=广东\n市=广州\n公式编号=%1\n").arg(QString::fromUtf8(row.stored)));
    s().LoadLastData();
    EXPECT_EQ(s().view.formulaIndex, row.index) << "公式编号=" << row.stored;
  }
}

TEST_F(LastDataTest, FallBacksAndBlankValues) {
  const struct {
    const char* file;
    const char* province;
    const char* city;
    int formula;
    const char* repeatYear;
    bool showArea;
  } rows[] = {
      // no file content at all: first province, first city, inputs as they were
      {"", "北京", "北京", 0, "2", true},
      // a province that is gone: first province, stored city and formula ignored
      {"[LASTDATA]\n省=西藏\n市=广州\n公式编号=2\n", "北京", "北京", 0, "2", true},
      // a city that is gone: the province's first city
      {"[LASTDATA]\n省=广东\n市=深圳\n公式编号=2\n", "广东", "潮州", 0, "2", true},
      // letter case and blanks do not matter; blank values are not stored
      {"[LASTDATA]\n省= 广东 \n市=广州\n重现期=   \n[OPTIONS]\n显示适用范围图示=0\n", "广东", "广州", 0, "2", false},
      {"[OPTIONS]\n显示适用范围图示=yes\n", "北京", "北京", 0, "2", true},
      {"[LASTDATA]\n重现期=3\n[OPTIONS]\n显示适用范围图示=0x1\n", "北京", "北京", 0, "3", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    auto f = MakeFixture(Data());
    StormSession& session = *f->session;
    ASSERT_EQ(session.OpenDatabase().result, StormSession::OpenResult::Ok);
    if (*row.file) WriteFile(session.paths.SettingsFilePath, QByteArray(row.file));
    session.LoadLastData();
    const ViewState& v = session.view;
    EXPECT_EQ(v.provinces.value(v.provinceIndex), QString::fromUtf8(row.province));
    EXPECT_EQ(v.cities.value(v.cityIndex), QString::fromUtf8(row.city));
    EXPECT_EQ(v.formulaIndex, row.formula);
    EXPECT_EQ(v.input(Input::RepeatYear), QString::fromUtf8(row.repeatYear));
    EXPECT_EQ(v.showAreaPicture, row.showArea);
  }
}

TEST_F(LastDataTest, FailedSaveThrowsAndLeavesNothingBehind) {
  WriteFile(fixture->appDir() + QStringLiteral("plain"), "x");
  s().paths.SettingsFilePath = fixture->appDir() + QStringLiteral("plain/options.ini");
  EXPECT_THROW(s().SaveLastData(), NimbrelleError);
  EXPECT_EQ(ReadFile(fixture->appDir() + QStringLiteral("plain")), QByteArray("x"));
}

TEST(SettingsFile, IntegerForms) {
  const struct {
    const char* text;
    bool ok;
    int value;
  } rows[] = {{"0", true, 0},      {"42", true, 42},          {"-3", true, -3},  {" 7 ", true, 7}, {"0x1F", true, 31},
              {"0Xff", true, 255}, {"abc", false, 0},         {"1.5", false, 0}, {"0x", false, 0}, {"", false, 0},
              {"12a", false, 0},   {"99999999999", false, 0}, {"$10", false, 0}};
  for (const auto& row : rows) {
    int value = 0;
    EXPECT_EQ(SettingsFile::ParseInteger(QString::fromUtf8(row.text), value), row.ok) << row.text;
    if (row.ok) EXPECT_EQ(value, row.value) << row.text;
  }
}

TEST(SettingsFile, RoundTripOfChineseKeysAndValues) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a/b/options.ini"));  // folders made on save
  {
    SettingsFile ini(path);
    ini.writeString(QStringLiteral("LASTDATA"), QStringLiteral("省"), QStringLiteral("内蒙古"));
    ini.writeInteger(QStringLiteral("LASTDATA"), QStringLiteral("公式编号"), 3);
    ini.writeBool(QStringLiteral("OPTIONS"), QStringLiteral("显示适用范围图示"), false);
    ini.save();
  }
  SettingsFile ini(path);
  ini.load();
  EXPECT_EQ(ini.readString(QStringLiteral("LASTDATA"), QStringLiteral("省")), QStringLiteral("内蒙古"));
  EXPECT_EQ(ini.readInteger(QStringLiteral("LASTDATA"), QStringLiteral("公式编号"), 0), 3);
  EXPECT_FALSE(ini.readBool(QStringLiteral("OPTIONS"), QStringLiteral("显示适用范围图示"), true));
  EXPECT_FALSE(ini.isStored(QStringLiteral("LASTDATA"), QStringLiteral("市")));
  EXPECT_EQ(ini.readString(QStringLiteral("LASTDATA"), QStringLiteral("市"), QStringLiteral("默认")),
            QStringLiteral("默认"));
}

}  // namespace
