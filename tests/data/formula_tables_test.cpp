// The built-in formula tables checked as data: identities, sources, the
// condition grammar, what each automatic city needs of its formulas, and the
// published figures against each other (Shenzhen's official table against
// its formulas, Guangzhou's interval formulas against its single-return-period
// formulas).
#include "DataTables.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <map>

using namespace DataTables;

namespace {

std::string s(const QString& text) { return text.toStdString(); }

double relative(double a, double b) { return std::abs(a / b - 1); }

TEST(FormulaTables, DataVersionAndDate) {
  const Tables& t = Embedded();
  ASSERT_GE(t.options.size(), 2);
  EXPECT_EQ(t.options[0], QStringLiteral("1.21"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$")).match(t.options[1]).hasMatch())
      << s(t.options[1]);
}

// What the change log and the README tell the user about the data is what
// the program carries.
TEST(FormulaTables, TheChangeLogAndTheReadmeCountTheDataAsItIs) {
  const Tables& t = Embedded();
  QSet<QString> provinces, cities;
  for (const StormRow& r : t.storm) {
    provinces.insert(r.province);
    cities.insert(r.province + u'\n' + r.city);
  }
  const auto read = [](const char* name) {
    QFile file(QStringLiteral(NIMBRELLE_SOURCE_DIR "/") + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
  };
  const struct {
    const char* file;
    const char* pattern;  // provinces, city entries, formulas
  } texts[] = {
      {"docs/更新日志.txt", "内置 (\\d+) 个省（自治区、直辖市）(\\d+) 个城市（分区）的 (\\d+) 条公式"},
      {"README.md", "holds (\\d+) formulas of (\\d+) city entries in (\\d+) provinces"},
  };
  for (const auto& text : texts) {
    const auto m = QRegularExpression(QString::fromUtf8(text.pattern)).match(read(text.file));
    ASSERT_TRUE(m.hasMatch()) << text.file;
    const bool readme = QByteArray(text.file) == "README.md";
    EXPECT_EQ(m.captured(readme ? 3 : 1).toInt(), provinces.size()) << text.file;
    EXPECT_EQ(m.captured(2).toInt(), cities.size()) << text.file;
    EXPECT_EQ(m.captured(readme ? 1 : 3).toInt(), int(t.storm.size())) << text.file;
  }
}

TEST(FormulaTables, EveryRowIsIdentifiedSourcedAndOfAKnownKind) {
  const Tables& t = Embedded();
  ASSERT_GT(t.storm.size(), 200u);
  QSet<int> ids;
  const QSet<int> kinds = {4369, 4386, 4402, 4625, 4642, 4658, 8465, 8482, 8498, 8721, 8738, 8754};
  for (const StormRow& r : t.storm) {
    EXPECT_GT(r.id, 0) << s(r.where());
    EXPECT_LT(r.id, 50000) << s(r.where());  // custom formulas start above
    EXPECT_FALSE(ids.contains(r.id)) << s(r.where());
    ids.insert(r.id);
    EXPECT_FALSE(r.province.trimmed().isEmpty()) << s(r.where());
    EXPECT_FALSE(r.city.trimmed().isEmpty()) << s(r.where());
    EXPECT_FALSE(r.source.trimmed().isEmpty()) << s(r.where());
    EXPECT_FALSE(r.area.trimmed().isEmpty()) << s(r.where());
    EXPECT_FALSE(r.title.trimmed().isEmpty()) << s(r.where());
    EXPECT_TRUE(r.hide.isEmpty()) << s(r.where());
    EXPECT_TRUE(kinds.contains(r.type)) << s(r.where()) << " type " << r.type;
    // The report shows the publication, not how we found it.
    for (const char* trail : {"github", "http", "转录", "检索库"})
      EXPECT_FALSE(r.source.contains(QLatin1String(trail), Qt::CaseInsensitive)) << s(r.where()) << " " << trail;
    // Names the lists show must not carry blanks that make two entries look alike.
    EXPECT_EQ(r.city, r.city.trimmed()) << s(r.where());
  }
}

TEST(FormulaTables, ConditionsFollowTheGrammar) {
  for (const StormRow& r : Embedded().storm) {
    const auto parts = ParseCondition(r.condition);
    ASSERT_TRUE(parts.has_value()) << s(r.where()) << " condition " << s(r.condition);
    // Every condition can hold: a formula no P and t reach is a data error.
    EXPECT_FALSE(GridInside(r.condition).empty()) << s(r.where()) << " condition " << s(r.condition);
  }
}

// Parameters are numbers, or (for interval parameters) expressions that the
// interval evaluation reads; plain parameters must be plain decimal numbers
// because the interpolation reads them as such.
TEST(FormulaTables, ParametersEvaluateToSensibleValuesInsideTheirConditions) {
  for (const StormRow& r : Embedded().storm) {
    for (const QString* p : {&r.a1, &r.c, &r.a1c, &r.b, &r.n}) {
      if (p->isEmpty() || IsExpression(*p)) continue;
      bool ok = false;
      p->toDouble(&ok);
      EXPECT_TRUE(ok) << s(r.where()) << " parameter " << s(*p);
    }
    EXPECT_FALSE(IsExpression(r.c)) << s(r.where());
    for (const auto& [P, t] : GridInside(r.condition)) {
      const auto n = EvaluateParameter(r.n, P, t);
      const auto b = EvaluateParameter(r.b, P, t);
      ASSERT_TRUE(n && b) << s(r.where()) << " P=" << P << " t=" << t;
      EXPECT_GT(*n, 0.3) << s(r.where()) << " P=" << P;
      EXPECT_LT(*n, 1.3) << s(r.where()) << " P=" << P;
      EXPECT_GT(t + *b, 0) << s(r.where()) << " P=" << P << " t=" << t;
      const auto q = Intensity(r, P, t);
      ASSERT_TRUE(q.has_value()) << s(r.where()) << " P=" << P << " t=" << t;
      // Storm intensities of Chinese cities stay well inside this band for
      // 1–1440 minutes; a slipped digit or a wrong unit leaves it.
      EXPECT_GT(*q, 3) << s(r.where()) << " P=" << P << " t=" << t;
      EXPECT_LT(*q, 1500) << s(r.where()) << " P=" << P << " t=" << t;
    }
  }
}

TEST(FormulaTables, IntervalParametersOnlyInCitiesThatEvaluateThem) {
  const Tables& t = Embedded();
  for (const StormRow& r : t.storm) {
    if (!IsExpression(r.a1) && !IsExpression(r.a1c) && !IsExpression(r.b) && !IsExpression(r.n)) continue;
    // An ordinary city writes its parameters into the expression as they
    // are; only the automatic paths evaluate parameter expressions first.
    const AutoCity* a = t.autoCity(r.province, r.city);
    ASSERT_NE(a, nullptr) << s(r.where());
    EXPECT_TRUE(a->calcType == 2 || a->calcType == 3) << s(r.where());
  }
}

TEST(FormulaTables, AutomaticCitiesHaveWhatTheirCalculationNeeds) {
  const Tables& t = Embedded();
  QSet<int> autocityIds;
  for (const AutoCity& a : t.autocity) {
    const QString where = a.province + u'-' + a.city;
    EXPECT_FALSE(autocityIds.contains(a.autocityid)) << s(where);
    autocityIds.insert(a.autocityid);
    EXPECT_TRUE(a.calcType >= 1 && a.calcType <= 4) << s(where);
    const auto formulas = t.formulasOf(a.province, a.city);
    ASSERT_FALSE(formulas.empty()) << s(where);
    if (a.calcType == 1 || a.calcType == 4) {
      // One formula per return period, the condition exactly "P=" and the
      // period, ascending: the interpolation and the return-period list read
      // the number after the first two characters.
      ASSERT_GE(formulas.size(), 2u) << s(where);
      double last = -1;
      for (const StormRow* r : formulas) {
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^P=\\d+(\\.\\d+)?$")).match(r->condition).hasMatch())
            << s(r->where()) << " " << s(r->condition);
        const double P = r->condition.mid(2).toDouble();
        EXPECT_GT(P, last) << s(r->where());
        last = P;
      }
    }
    int tableRows = 0;
    for (const TableValue& v : t.substorm) tableRows += v.autocityid == a.autocityid;
    EXPECT_EQ(tableRows > 0, a.calcType == 3) << s(where);
  }
  for (const TableValue& v : t.substorm) EXPECT_TRUE(autocityIds.contains(v.autocityid)) << v.autocityid;
}

// The entries the lists must show by name.
TEST(FormulaTables, NamedEntriesExist) {
  const Tables& t = Embedded();
  struct Entry {
    const char* province;
    const char* city;
    int calcType;  // 0: ordinary city
  };
  const Entry entries[] = {
      {"四川", "成都", 2},
      {"广东", "广州", 2},
      {"广东", "广州(单一重现期)", 1},
      {"广东", "深圳西部流域", 3},
      {"广东", "深圳中部流域", 3},
      {"广东", "深圳东部流域", 3},
      {"广东", "深汕特别合作区", 3},
      {"广东", "深圳西部流域(单一重现期)", 4},
      {"北京", "北京", 2},
      {"北京", "北京(经典版)", 0},
      {"上海", "上海", 0},
  };
  for (const Entry& e : entries) {
    const QString province = QString::fromUtf8(e.province), city = QString::fromUtf8(e.city);
    EXPECT_FALSE(t.formulasOf(province, city).empty()) << e.city;
    const AutoCity* a = t.autoCity(province, city);
    EXPECT_EQ(a ? a->calcType : 0, e.calcType) << e.city;
  }
}

// Every value of the official Shenzhen table is reproduced, within 0.5 %, by
// the formula the calculation would fall back to (the zone's formulas chosen
// by condition), and by the zone's published formula of that return period.
TEST(FormulaTables, ShenzhenFormulasReproduceTheOfficialTable) {
  const Tables& t = Embedded();
  int checked = 0;
  for (const AutoCity& zone : t.autocity) {
    if (zone.calcType != 3) continue;
    const auto fallback = t.formulasOf(zone.province, zone.city);
    const auto singles = t.formulasOf(zone.province, zone.city + QStringLiteral("(单一重现期)"));
    ASSERT_FALSE(singles.empty()) << s(zone.city);
    for (const TableValue& v : t.substorm) {
      if (v.autocityid != zone.autocityid) continue;
      const QString where = QStringLiteral("%1 P=%2 t=%3").arg(zone.city).arg(v.repeatYear).arg(v.stormTime);
      EXPECT_EQ(v.type, 17) << s(where);
      const StormRow* chosen = ChooseByCondition(fallback, v.repeatYear, v.stormTime);
      ASSERT_NE(chosen, nullptr) << s(where);
      EXPECT_LT(relative(*Intensity(*chosen, v.repeatYear, v.stormTime), v.storm), 0.005)
          << s(where) << " " << s(chosen->title) << " table " << v.storm;
      const StormRow* single = ChooseByCondition(singles, v.repeatYear, v.stormTime);
      ASSERT_NE(single, nullptr) << s(where);
      EXPECT_LT(relative(*Intensity(*single, v.repeatYear, v.stormTime), v.storm), 0.0005)
          << s(where) << " table " << v.storm;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 4 * 9 * 12);  // four zones, nine return periods, twelve durations
}

// The Guangzhou report's interval formulas against its single-return-period
// formulas: the 10–100 year formulas within 0.3 %, the 1–10 year formulas
// within 2 % for P 1 to 5; and at P = 10, where both interval formulas are
// stated, the calculation takes the 10–100 formula, which matches.
TEST(FormulaTables, GuangzhouIntervalFormulasAgreeWithSingleReturnPeriodFormulas) {
  const Tables& t = Embedded();
  const QString areas[] = {QStringLiteral("广州"),       QStringLiteral("广州花都区"), QStringLiteral("广州从化区"),
                           QStringLiteral("广州番禺区"), QStringLiteral("广州增城区"), QStringLiteral("广州黄埔区")};
  const QString province = QStringLiteral("广东");
  for (const QString& area : areas) {
    const auto main = t.formulasOf(province, area);
    ASSERT_FALSE(main.empty()) << s(area);
    struct Set {
      QString suffix;
      std::vector<double> durations;
    };
    const Set sets[] = {{QStringLiteral("(单一重现期)"), {1, 5, 10, 20, 30, 45, 60, 90, 120, 150, 180}},
                        {QStringLiteral("(长历时单一重现期)"), {181, 240, 360, 540, 720, 1080, 1440}}};
    for (const Set& set : sets) {
      const auto singles = t.formulasOf(province, area + set.suffix);
      ASSERT_EQ(singles.size(), 9u) << s(area + set.suffix);
      for (const StormRow* single : singles) {
        const double P = single->condition.mid(2, single->condition.indexOf(u'|') - 2).toDouble();
        for (double minutes : set.durations) {
          const StormRow* interval = ChooseByCondition(main, P, minutes);
          ASSERT_NE(interval, nullptr) << s(area) << " P=" << P << " t=" << minutes;
          ASSERT_TRUE(IsExpression(interval->n)) << s(interval->where());
          const double tolerance = P >= 10 ? 0.003 : 0.02;
          EXPECT_LT(relative(*Intensity(*interval, P, minutes), *Intensity(*single, P, minutes)), tolerance)
              << s(interval->where()) << " vs " << s(single->where()) << " t=" << minutes;
        }
      }
    }
  }
}

// Where a city's formulas split at a return period or a duration, the two
// published formulas meet at the split within the fit's usual error; a
// slipped digit in one of them shows as a jump.
TEST(FormulaTables, SplitFormulasMeetAtTheirBoundary) {
  const Tables& t = Embedded();
  struct Split {
    const char* province;
    const char* city;
    double P1, t1, P2, t2;  // just below and just above the split
    double tolerance;
  };
  const Split splits[] = {
      {"湖南", "长沙", 10, 10, 10.001, 10, 0.05},
      {"湖南", "长沙", 10, 60, 10.001, 60, 0.07},
      {"湖南", "长沙", 10, 120, 10.001, 120, 0.05},
      {"北京", "北京", 2, 5, 2, 5.001, 0.06},
      {"北京", "北京", 50, 5, 50, 5.001, 0.1},
      {"北京", "北京I区", 2, 5, 2, 5.001, 0.15},
      {"山西", "太原", 2, 59.99, 2, 60.01, 0.08},
      {"山西", "太原", 20, 59.99, 20, 60.01, 0.1},
      {"四川", "成都", 2, 180, 2, 180.01, 0.15},
      {"四川", "成都第1降雨分区", 2, 180, 2, 180.01, 0.15},
      // The third zone's published short and long formulas differ by about 19 % at 180 min.
      {"四川", "成都第3降雨分区", 2, 180, 2, 180.01, 0.25},
  };
  for (const Split& sp : splits) {
    const auto formulas = t.formulasOf(QString::fromUtf8(sp.province), QString::fromUtf8(sp.city));
    const StormRow* below = ChooseByCondition(formulas, sp.P1, sp.t1);
    const StormRow* above = ChooseByCondition(formulas, sp.P2, sp.t2);
    ASSERT_TRUE(below && above) << sp.city;
    EXPECT_NE(below, above) << sp.city << " the split is not where the conditions put it";
    EXPECT_LT(relative(*Intensity(*below, sp.P1, sp.t1), *Intensity(*above, sp.P2, sp.t2)), sp.tolerance)
        << sp.city << " P=" << sp.P1 << " t=" << sp.t1;
  }
}

// Values worked out by hand from the published formulas.
TEST(FormulaTables, HandCheckedIntensities) {
  const Tables& t = Embedded();
  struct Check {
    const char* province;
    const char* city;
    double P, minutes, q;
  };
  const Check checks[] = {
      // 2001(1+0.811·lg2)/(10+8)^0.711
      {"北京", "北京(经典版)", 2, 10, 318.8717},
      // 1600(1+0.846·lg5)/(30+7)^0.656
      {"上海", "上海", 5, 30, 238.3085},
      // i = 16.696(1+0.954·lg2)/(10+18.825)^0.751 mm/min, q = i/0.006
      {"江苏", "南京", 2, 10, 286.9555},
      // i = (15.99+11.74·lg3)/(20+16.28)^0.793 mm/min (style two)
      {"云南", "昆明", 3, 20, 208.5996},
      // b = 9.35·2^0.031: 1887(1+0.707·lg2)/(10+9.5531)^0.695
      {"贵州", "贵阳", 2, 10, 289.8522},
  };
  for (const Check& c : checks) {
    const auto formulas = t.formulasOf(QString::fromUtf8(c.province), QString::fromUtf8(c.city));
    ASSERT_FALSE(formulas.empty()) << c.city;
    const auto q = Intensity(*formulas.front(), c.P, c.minutes);
    ASSERT_TRUE(q.has_value()) << c.city;
    EXPECT_NEAR(*q, c.q, 0.01) << c.city;
  }
}

}  // namespace
