#include "formula/Notation.h"

namespace {

// Trimming removes every character up to U+0020 at both ends, control
// characters included, and nothing else (an ideographic space stays).
QString TrimmedField(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text.at(begin).unicode() <= 0x20) ++begin;
  while (end > begin && text.at(end - 1).unicode() <= 0x20) --end;
  return text.mid(begin, end - begin);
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

bool IsDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// Turns the assembled expression into what the evaluator reads: implicit
// products before "(", the variable P as a factor, and the two logarithms as
// the evaluator's g operator. The order matters: the "*" insertion runs before
// the logarithm passes, so "0.8lgP" becomes "0.8(10gP)" without a "*".
QString RewriteForEvaluator(const QString& expression) {
  QString out;
  out.reserve(expression.size() + 16);
  for (qsizetype i = 0; i < expression.size(); ++i) {
    const QChar c = expression.at(i);
    if (c == u'(' && i > 0 && IsDigit(expression.at(i - 1))) out += u'*';
    out += c;
  }
  QString withP;
  withP.reserve(out.size() + 8);
  for (const QChar c : out) {
    if (c == u'p' || c == u'P') withP += QLatin1String("*p");
    else withP += c;
  }
  withP.replace(QLatin1String("lg*P"), QLatin1String("(10gP)"), Qt::CaseInsensitive);
  withP.replace(QLatin1String("ln*P"), QLatin1String("(egP)"), Qt::CaseInsensitive);
  return withP;
}

}  // namespace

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
  const QString B = SignedB(formula.b);
  QString calculation;

  if (TrimmedField(a1) == QLatin1String("@")) {
    texts.numerator = c;
    texts.denominator = a1c;
    texts.display += c + u'/' + a1c;
    calculation = u'(' + c + QLatin1String(")/(") + a1c + u')';
  } else if (kind & FormulaKind::StyleTwo) {
    texts.denominator = QLatin1String("(t") + B + u')';
    texts.exponent = n;
    if (TrimmedField(a1c) != QLatin1String("0")) {
      texts.numerator = a1 + u'+' + a1c + L + u'P';
      texts.display += u'(' + a1 + u'+' + a1c + L + QLatin1String("P)/(t") + B + QLatin1String(")^") + n;
      calculation = u'(' + a1 + u'+' + a1c + u'*' + L + QLatin1String("P)/(t") + B + QLatin1String(")^(") + n + u')';
    } else {
      texts.numerator = a1;
      texts.display += u'(' + a1 + QLatin1String(")/(t") + B + QLatin1String(")^") + n;
      calculation = u'(' + a1 + QLatin1String(")/(t") + B + QLatin1String(")^(") + n + u')';
    }
  } else if (kind & FormulaKind::StyleOne) {
    texts.denominator = QLatin1String("(t") + B + u')';
    texts.exponent = n;
    if (TrimmedField(c) != QLatin1String("0")) {
      texts.numerator = a1 + QLatin1String("(1+") + c + L + QLatin1String("P)");
      texts.display += a1 + QLatin1String("(1+") + c + L + QLatin1String("P)/(t") + B + QLatin1String(")^") + n;
      calculation = a1 + QLatin1String("*(1+") + c + u'*' + L + QLatin1String("P)/(t") + B + QLatin1String(")^(") + n +
                    u')';
    } else {
      texts.numerator = a1;
      texts.display += a1 + QLatin1String("/(t") + B + QLatin1String(")^") + n;
      calculation = a1 + QLatin1String("/(t") + B + QLatin1String(")^(") + n + u')';
    }
  }
  // Neither style nor free form: no body, and an empty expression that the
  // evaluator refuses.

  texts.unit = UnitText(kind);
  texts.display += u' ' + texts.unit;
  texts.calculation = RewriteForEvaluator(calculation);
  return texts;
}
