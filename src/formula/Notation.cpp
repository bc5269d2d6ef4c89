#include "formula/Notation.h"

#include <QStringBuilder>

namespace {

// Whether the field, trimmed, is the one character `ch`. Trimming removes
// every character up to U+0020 at both ends, control characters included, and
// nothing else (an ideographic space stays).
bool TrimmedIs(const QString& text, char16_t ch) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text.at(begin).unicode() <= 0x20) ++begin;
  while (end > begin && text.at(end - 1).unicode() <= 0x20) --end;
  return end - begin == 1 && text.at(begin).unicode() == ch;
}

QString SymbolText(int32_t kind) {
  if (kind & 0x2) return QStringLiteral("i=");
  if (kind & 0x1) return QStringLiteral("q=");
  return QString();
}

QString LogText(int32_t kind) {
  if (kind & FormulaKind::LogLg) return QStringLiteral("lg");
  if (kind & FormulaKind::LogLn) return QStringLiteral("ln");
  return QString();
}

// The unit field is one two-bit value: 0x30 is mm/h, not mm/min plus L/s·ha.
QString UnitText(int32_t kind) {
  switch (kind & FormulaKind::UnitMask) {
    case FormulaKind::UnitMmH: return QStringLiteral("(mm/h)");
    case FormulaKind::UnitMmMin: return QStringLiteral("(mm/min)");
    case FormulaKind::UnitLsHa: return QStringLiteral("(L/s.ha)");
    default: return QString();
  }
}

// b may carry its own sign; otherwise it is added.
QString SignedB(const QString& b) {
  if (b.startsWith(u'+') || b.startsWith(u'-')) return b;
  return u'+' + b;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The exponent as the display writes it: a plain number as it is, anything
// more in brackets, or ^0.934-0.004LN(P-0.099) would read as a power minus a
// term.
QString DisplayedExponent(const QString& n) {
  const QString trimmed = n.trimmed();
  bool digits = false;
  bool point = false;
  bool plain = !trimmed.isEmpty();
  for (QChar ch : trimmed) {
    if (IsDigit(ch.unicode())) {
      digits = true;
    } else if (ch == u'.' && !point) {
      point = true;
    } else {
      plain = false;
      break;
    }
  }
  return plain && digits ? n : u'(' + n + u')';
}
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

}  // namespace

// The four passes, in their order, done in one scan: "*" before a "(" that
// follows a digit; every p or P becomes "*p"; then "lg*p" becomes "(10gP)" and
// "ln*p" becomes "(egP)" (either case). Because the passes only ever join the
// letters l, g/n and p that stand next to each other in the text, a p that
// directly follows "lg" or "ln" is the whole match.
QString RewriteForEvaluator(const QString& expression) {
  const char16_t* in = reinterpret_cast<const char16_t*>(expression.utf16());
  const qsizetype n = expression.size();
  QString out(n * 6 + 1, Qt::Uninitialized);  // "p" grows to "(10gP)" at most
  char16_t* o = reinterpret_cast<char16_t*>(out.data());
  char16_t* const begin = o;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = in[i];
    if (c == u'(' && i > 0 && IsDigit(in[i - 1])) {
      *o++ = u'*';
      *o++ = c;
    } else if (c == u'p' || c == u'P') {
      const bool afterL = o - begin >= 2 && Lower(o[-2]) == u'l';
      if (afterL && Lower(o[-1]) == u'g') {
        o -= 2;
        for (char16_t r : u"(10gP)")
          if (r) *o++ = r;
      } else if (afterL && Lower(o[-1]) == u'n') {
        o -= 2;
        for (char16_t r : u"(egP)")
          if (r) *o++ = r;
      } else {
        *o++ = u'*';
        *o++ = u'p';
      }
    } else {
      *o++ = c;
    }
  }
  out.truncate(o - begin);
  return out;
}

NotationTexts BuildNotation(const TFormulaObject& formula) {
  NotationTexts texts;
  const int32_t kind = formula.Formula_Type;
  texts.symbol = SymbolText(kind);
  const QString L = LogText(kind);
  texts.display = texts.symbol;

  const QString& a1 = formula.a1;
  const QString& c = formula.c;
  const QString& a1c = formula.a1c;
  const QString& n = formula.n;
  const QString shownN = DisplayedExponent(n);
  const QString B = SignedB(formula.b);
  QString calculation;

  if (TrimmedIs(a1, u'@')) {
    texts.numerator = c;
    texts.denominator = a1c;
    texts.display += c % u'/' % a1c;
    calculation = u'(' % c % QLatin1String(")/(") % a1c % u')';
  } else if (kind & FormulaKind::StyleTwo) {
    texts.denominator = QLatin1String("(t") % B % u')';
    texts.exponent = n;
    if (!TrimmedIs(a1c, u'0')) {
      texts.numerator = a1 % u'+' % a1c % L % u'P';
      texts.display += u'(' % a1 % u'+' % a1c % L % QLatin1String("P)/(t") % B % QLatin1String(")^") % shownN;
      calculation = u'(' % a1 % u'+' % a1c % u'*' % L % QLatin1String("P)/(t") % B % QLatin1String(")^(") % n % u')';
    } else {
      texts.numerator = a1;
      texts.display += u'(' % a1 % QLatin1String(")/(t") % B % QLatin1String(")^") % shownN;
      calculation = u'(' % a1 % QLatin1String(")/(t") % B % QLatin1String(")^(") % n % u')';
    }
  } else if (kind & FormulaKind::StyleOne) {
    texts.denominator = QLatin1String("(t") % B % u')';
    texts.exponent = n;
    if (!TrimmedIs(c, u'0')) {
      texts.numerator = a1 % QLatin1String("(1+") % c % L % QLatin1String("P)");
      texts.display += a1 % QLatin1String("(1+") % c % L % QLatin1String("P)/(t") % B % QLatin1String(")^") % shownN;
      calculation =
          a1 % QLatin1String("*(1+") % c % u'*' % L % QLatin1String("P)/(t") % B % QLatin1String(")^(") % n % u')';
    } else {
      texts.numerator = a1;
      texts.display += a1 % QLatin1String("/(t") % B % QLatin1String(")^") % shownN;
      calculation = a1 % QLatin1String("/(t") % B % QLatin1String(")^(") % n % u')';
    }
  }
  // Neither style nor free form: no body, and an empty expression that the
  // evaluator refuses.

  texts.unit = UnitText(kind);
  texts.display += u' ' % texts.unit;
  texts.calculation = RewriteForEvaluator(calculation);
  return texts;
}
