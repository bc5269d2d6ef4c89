#include "formula/NumberText.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <cmath>
#include <limits>

namespace {

struct FormCase {
  double value;
  const char* general;
  const char* plain;
};

TEST(NumberText, GeneralAndPlain) {
  const FormCase cases[] = {
      {0.0, "0", "0"},
      {-0.0, "0", "0"},
      {2, "2", "2"},
      {0.65, "0.65", "0.65"},
      {320.465, "320.465", "320.465"},
      {-320.465, "-320.465", "-320.465"},
      {0.0005, "0.0005", "0.0005"},
      {25.0 / 6.0, "4.16666666666667", "4.16666666666667"},
      {1.0 / 3.0, "0.333333333333333", "0.333333333333333"},
      {0.0001, "0.0001", "0.0001"},
      {-0.0001, "-0.0001", "-0.0001"},
      {9.99e-5, "9.99E-005", "9.99E-5"},
      {1.5e-5, "1.5E-005", "1.5E-5"},
      {-1.5e-5, "-1.5E-005", "-1.5E-5"},
      {999999999999999.0, "999999999999999", "999999999999999"},
      {1e15, "1E015", "1E15"},
      {999999999999999.9, "1E015", "1E15"},  // judged after rounding to 15 digits
      {2e20, "2E020", "2E20"},
      {1.25e300, "1.25E300", "1.25E300"},
      {4.9e-324, "4.94065645841247E-324", "4.94065645841247E-324"},
      {123456789012.345, "123456789012.345", "123456789012.345"},
      {0.1 + 0.2, "0.3", "0.3"},
      {100, "100", "100"},
      {1e14, "100000000000000", "100000000000000"},
      {0.00012345678901234567, "0.000123456789012346", "0.000123456789012346"},
  };
  for (const FormCase& c : cases) {
    EXPECT_EQ(NumberText::General(c.value), QString::fromUtf8(c.general)) << c.general;
    EXPECT_EQ(NumberText::Plain(c.value), QString::fromUtf8(c.plain)) << c.plain;
  }
}

TEST(NumberText, Fixed5) {
  const std::pair<double, const char*> cases[] = {
      {0, "0"},
      {2011, "2011"},
      {0.811, "0.811"},
      {3500.0 / 3.0, "1166.66667"},
      {-3500.0 / 3.0, "-1166.66667"},
      {6, "6"},
      {0.000005, "0.00001"},  // half away from zero
      {-0.000005, "-0.00001"},
      {0.000004, "0"},
      {-0.000004, "0"},
      {0.0000001, "0"},
      {9.999995, "10"},
      {99999.999996, "100000"},
      {1.234565, "1.23457"},  // the 15-digit decimal form is rounded, not the binary value
      {320.4652, "320.4652"},
      {1e20, "100000000000000000000"},
      {123456789.123456, "123456789.12346"},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(NumberText::Fixed5(value), QString::fromUtf8(expected)) << expected;
}

TEST(NumberText, RoundHalfUp) {
  struct Case {
    double value;
    unsigned char decimals;
    double expected;
  };
  const Case cases[] = {
      {0.125, 2, 0.13},  // an exact half rounds up
      {1.005, 2, 1.0},   // 1.005 * 100 is just below 100.5
      {320.4652, 3, 320.465},
      {10.4150625, 2, 10.42},
      {0.0004, 3, 0.0},
      {2.5, 0, 3.0},
      {0.0, 3, 0.0},
      {-0.125, 2, -0.12},  // negatives truncate toward zero
      {1e300, 3, 1e300},   // no integer conversion to overflow
      {-1e300, 3, -1e300},
      {1.7976931348623157e308, 2, 1.7976931348623157e308},
      {4503599627370495.5, 0, 4503599627370496.0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NumberText::RoundHalfUp(c.value, c.decimals), c.expected) << c.value << " to " << int(c.decimals);
  EXPECT_TRUE(std::isnan(NumberText::RoundHalfUp(std::numeric_limits<double>::quiet_NaN(), 2)));
}

TEST(NumberText, ParseDecimal) {
  const std::pair<const char*, double> accepted[] = {
      {"2", 2},   {"0.65", 0.65}, {"12.5", 12.5}, {".5", 0.5},  {"5.", 5},
      {"007", 7}, {"-3", -3},     {"+3", 3},      {"500", 500}, {"0", 0},
  };
  for (const auto& [text, expected] : accepted) {
    double value = -1;
    EXPECT_TRUE(NumberText::ParseDecimal(QString::fromUtf8(text), value)) << text;
    EXPECT_EQ(value, expected) << text;
  }
  const char* rejected[] = {"",  " ", "1.2.3", "1..2", "abc", "12a",  " 2",           "2 ",  "1 2", "1,5",  "1E3",
                            "-", "+", ".",     "--1",  "+-1", "0x10", "\xEF\xBC\x91", "inf", "nan", "1e400"};
  for (const char* text : rejected) {
    double value = 42;
    EXPECT_FALSE(NumberText::ParseDecimal(QString::fromUtf8(text), value)) << text;
    EXPECT_EQ(value, 42) << "a failed read leaves the value: " << text;
  }
  double value = 0;
  EXPECT_FALSE(NumberText::ParseDecimal(QString(400, u'9'), value));
  EXPECT_TRUE(NumberText::ParseDecimal(QStringLiteral("0.") + QString(400, u'0') + u'1', value));
  EXPECT_EQ(value, 0.0);
}

// A comma-decimal locale must change nothing.
TEST(NumberText, LocaleIndependent) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  const QLocale savedQt;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(NumberText::General(320.465), QStringLiteral("320.465"));
  EXPECT_EQ(NumberText::Plain(1.5e-5), QStringLiteral("1.5E-5"));
  EXPECT_EQ(NumberText::Fixed5(0.811), QStringLiteral("0.811"));
  double value = 0;
  EXPECT_TRUE(NumberText::ParseDecimal(QStringLiteral("0.65"), value));
  EXPECT_EQ(value, 0.65);
  EXPECT_FALSE(NumberText::ParseDecimal(QStringLiteral("0,65"), value));
  QLocale::setDefault(savedQt);
  if (switched) std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
