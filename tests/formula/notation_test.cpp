#include "formula/Notation.h"
#include "formula/Formula.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

namespace {

TFormulaObject Record(int32_t kind, const char* a1, const char* c, const char* a1c, const char* b, const char* n) {
  TFormulaObject f;
  f.Formula_Type = kind;
  f.a1 = QString::fromUtf8(a1);
  f.c = QString::fromUtf8(c);
  f.a1c = QString::fromUtf8(a1c);
  f.b = QString::fromUtf8(b);
  f.n = QString::fromUtf8(n);
  return f;
}

struct NotationCase {
  const char* name;
  TFormulaObject record;
  const char* display;
  const char* calculation;
};

TEST(Notation, DisplayAndCalculationTexts) {
  using namespace FormulaKind;
  const NotationCase cases[] = {
      {"q style one lg", Record(4369, "2011", "0.811", "", "8", "0.711"), "q=2011(1+0.811lgP)/(t+8)^0.711 (L/s.ha)",
       "2011*(1+0.811*(10gP))/(t+8)^(0.711)"},
      {"i mm/min style two ln", Record(8738, "9.17", "", "7.8", "6", "0.6"), "i=(9.17+7.8lnP)/(t+6)^0.6 (mm/min)",
       "(9.17+7.8*(egP))/(t+6)^(0.6)"},
      {"i mm/h style one, negative b", Record(4402, "22.5", "0.6", "", "-2", "0.82"),
       "i=22.5(1+0.6lgP)/(t-2)^0.82 (mm/h)", "22.5*(1+0.6*(10gP))/(t-2)^(0.82)"},
      {"free form", Record(4369, "@", "1000*(1+0.5*lgP)", "(t+10)^0.7", "", ""),
       "q=1000*(1+0.5*lgP)/(t+10)^0.7 (L/s.ha)", "(1000*(1+0.5*(10gP)))/((t+10)^0.7)"},
      {"free form, @ with blanks", Record(4369, " @ ", "1000", "t", "", ""), "q=1000/t (L/s.ha)", "(1000)/(t)"},
      {"free form without *: inserted before ( after a digit, before the log passes",
       Record(17, "@", "2011(1+0.8lgP)", "(t+8)^0.7", "", ""), "q=2011(1+0.8lgP)/(t+8)^0.7 (L/s.ha)",
       "(2011*(1+0.8(10gP)))/((t+8)^0.7)"},
      {"free form: an explicit *P becomes **p", Record(17, "@", "100*P", "t", "", ""), "q=100*P/t (L/s.ha)",
       "(100**p)/(t)"},
      {"free form: lower-case p and LG", Record(17, "@", "1+LG p+lgp", "t", "", ""), "q=1+LG p+lgp/t (L/s.ha)",
       "(1+LG *p+(10gP))/(t)"},
      {"style one, c is 0", Record(Q_One_Lg, "1800", "0", "", "10", "0.7"), "q=1800/(t+10)^0.7 (L/s.ha)",
       "1800/(t+10)^(0.7)"},
      {"style one, c is blank-padded 0", Record(Q_One_Lg, "1800", " 0 ", "", "10", "0.7"), "q=1800/(t+10)^0.7 (L/s.ha)",
       "1800/(t+10)^(0.7)"},
      {"style one, c 0.0 is not the shortcut", Record(Q_One_Lg, "1800", "0.0", "", "10", "0.7"),
       "q=1800(1+0.0lgP)/(t+10)^0.7 (L/s.ha)", "1800*(1+0.0*(10gP))/(t+10)^(0.7)"},
      {"style two, a1c is 0", Record(Q_Two_Lg, "1800", "", "0", "10", "0.7"), "q=(1800)/(t+10)^0.7 (L/s.ha)",
       "(1800)/(t+10)^(0.7)"},
      {"style two, b with +", Record(Q_Two_Ln, "1800", "", "900", "+3", "0.7"), "q=(1800+900lnP)/(t+3)^0.7 (L/s.ha)",
       "(1800+900*(egP))/(t+3)^(0.7)"},
      {"style two, b with -", Record(IH_Two_Lg, "50", "", "40", "-2", "0.7"), "i=(50+40lgP)/(t-2)^0.7 (mm/h)",
       "(50+40*(10gP))/(t-2)^(0.7)"},
      {"style one, b with +", Record(IMin_One_Ln, "9", "0.7", "", "+3", "0.6"), "i=9(1+0.7lnP)/(t+3)^0.6 (mm/min)",
       "9*(1+0.7*(egP))/(t+3)^(0.6)"},
      {"both style bits: style two", Record(QLsHa | StyleOne | StyleTwo | LogLg, "10", "0.5", "20", "5", "0.7"),
       "q=(10+20lgP)/(t+5)^0.7 (L/s.ha)", "(10+20*(10gP))/(t+5)^(0.7)"},
      {"no symbol bits", Record(UnitLsHa | StyleOne | LogLg, "2011", "0.811", "", "8", "0.711"),
       "2011(1+0.811lgP)/(t+8)^0.711 (L/s.ha)", "2011*(1+0.811*(10gP))/(t+8)^(0.711)"},
      {"no unit bits: ends with one space", Record(SymbolQ | StyleOne | LogLg, "2011", "0.811", "", "8", "0.711"),
       "q=2011(1+0.811lgP)/(t+8)^0.711 ", "2011*(1+0.811*(10gP))/(t+8)^(0.711)"},
      {"both symbol bits read as i", Record(0x3 | UnitMmH | StyleOne | LogLg, "1", "0", "", "1", "1"),
       "i=1/(t+1)^1 (mm/h)", "1/(t+1)^(1)"},
      {"no style: no body", Record(QLsHa | LogLg, "2011", "0.811", "", "8", "0.711"), "q= (L/s.ha)", ""},
      {"nothing at all", Record(0, "", "", "", "", ""), " ", ""},
      // An exponent that is more than a number is bracketed in the display, or
      // ^0.934-0.004LN(P-0.099) would read as a power minus a term.
      {"interval parameters: compound exponent",
       Record(Q_One_Lg, "167*(56.414+21.398LN(P-0.509))", "0", "", "24.898+4.496LN(P-0.836)", "0.934-0.004LN(P-0.099)"),
       "q=167*(56.414+21.398LN(P-0.509))/(t+24.898+4.496LN(P-0.836))^(0.934-0.004LN(P-0.099)) (L/s.ha)",
       "167*(56.414+21.398LN(*p-0.509))/(t+24.898+4.496LN(*p-0.836))^(0.934-0.004LN(*p-0.099))"},
      {"style two: compound exponent", Record(Q_Two_Lg, "1800", "", "900", "10", "0.7+0.01*P"),
       "q=(1800+900lgP)/(t+10)^(0.7+0.01*P) (L/s.ha)", "(1800+900*(10gP))/(t+10)^(0.7+0.01**p)"},
      {"negative exponent is bracketed", Record(Q_One_Lg, "1800", "0", "", "10", "-0.7"),
       "q=1800/(t+10)^(-0.7) (L/s.ha)", "1800/(t+10)^(-0.7)"},
      {"plain exponent with blanks stays bare", Record(Q_One_Lg, "1800", "0", "", "10", " 0.7"),
       "q=1800/(t+10)^ 0.7 (L/s.ha)", "1800/(t+10)^( 0.7)"},
      {"no log bits: the P stays a bare factor", Record(QLsHa | StyleOne, "2011", "0.8", "", "8", "0.7"),
       "q=2011(1+0.8P)/(t+8)^0.7 (L/s.ha)", "2011*(1+0.8**p)/(t+8)^(0.7)"},
  };
  for (const NotationCase& c : cases) {
    const NotationTexts texts = BuildNotation(c.record);
    EXPECT_EQ(texts.display, QString::fromUtf8(c.display)) << c.name;
    EXPECT_EQ(texts.calculation, QString::fromUtf8(c.calculation)) << c.name;
    // Everything is rebuilt from the record: a second build gives the same.
    const NotationTexts again = BuildNotation(c.record);
    EXPECT_EQ(again.display, texts.display) << c.name;
    EXPECT_EQ(again.calculation, texts.calculation) << c.name;
  }
}

TEST(Notation, PanelPieces) {
  const NotationTexts q = BuildNotation(Record(4369, "2011", "0.811", "", "8", "0.711"));
  EXPECT_EQ(q.symbol, QStringLiteral("q="));
  EXPECT_EQ(q.numerator, QStringLiteral("2011(1+0.811lgP)"));
  EXPECT_EQ(q.denominator, QStringLiteral("(t+8)"));
  EXPECT_EQ(q.exponent, QStringLiteral("0.711"));
  EXPECT_EQ(q.unit, QStringLiteral("(L/s.ha)"));

  const NotationTexts two = BuildNotation(Record(8738, "9.17", "", "7.8", "6", "0.6"));
  EXPECT_EQ(two.symbol, QStringLiteral("i="));
  EXPECT_EQ(two.numerator, QStringLiteral("9.17+7.8lnP"));
  EXPECT_EQ(two.denominator, QStringLiteral("(t+6)"));
  EXPECT_EQ(two.unit, QStringLiteral("(mm/min)"));

  const NotationTexts free = BuildNotation(Record(50, "@", "1000*(1+0.5*lgP)", "(t+10)^0.7", "", ""));
  EXPECT_EQ(free.numerator, QStringLiteral("1000*(1+0.5*lgP)"));
  EXPECT_EQ(free.denominator, QStringLiteral("(t+10)^0.7"));
  EXPECT_TRUE(free.exponent.isEmpty());
  EXPECT_EQ(free.unit, QStringLiteral("(mm/h)"));

  const NotationTexts none = BuildNotation(Record(17 | FormulaKind::LogLn, "1", "1", "1", "1", "1"));
  EXPECT_TRUE(none.numerator.isEmpty() && none.denominator.isEmpty() && none.exponent.isEmpty());
  EXPECT_EQ(none.symbol, QStringLiteral("q="));
}

// The four rewriting passes taken literally, one after the other.
QString FourPasses(const QString& expression) {
  QString out;
  for (qsizetype i = 0; i < expression.size(); ++i) {
    if (expression.at(i) == u'(' && i > 0 && expression.at(i - 1).isDigit() && expression.at(i - 1).unicode() < 128)
      out += u'*';
    out += expression.at(i);
  }
  out.replace(QRegularExpression(QStringLiteral("[pP]")), QStringLiteral("*p"));
  out.replace(QStringLiteral("lg*P"), QStringLiteral("(10gP)"), Qt::CaseInsensitive);
  out.replace(QStringLiteral("ln*P"), QStringLiteral("(egP)"), Qt::CaseInsensitive);
  return out;
}

TEST(Notation, RewritingMatchesThePassesInOrder) {
  const char* cases[] = {
      "",      "p",      "P",           "lgP",  "LGp",    "lGP",       "lnP",  "LNp",     "lnlgP",
      "lglnP", "lgpP",   "llgP",        "lg P", "lg*P",   "ln*p",      "l(P)", "2(3)",    "a(3)",
      "9(((",  "0.8lgP", "(1+lgP)2(t)", "Plg",  "lgPlnP", "lg\u0660(", "lgπP", "\u0661(", "lpgP",
  };
  for (const char* c : cases) {
    const QString text = QString::fromUtf8(c);
    EXPECT_EQ(RewriteForEvaluator(text), FourPasses(text)) << c;
  }
}

// The built expression, with P and t written in as the calculation does,
// evaluates to the published value.
TEST(Notation, ExpressionEvaluates) {
  QString expression = BuildNotation(Record(4369, "2011", "0.811", "", "8", "0.711")).calculation;
  expression.replace(u'T', QStringLiteral("10"), Qt::CaseInsensitive);
  expression.replace(u'P', QStringLiteral("2"), Qt::CaseInsensitive);
  EXPECT_NEAR(TFormula().Calc(expression), 320.465, 0.0005);
}

}  // namespace
