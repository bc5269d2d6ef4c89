#pragma once
#include <QString>

// The expression evaluator. Reads numbers, + - * / ^, parentheses, the
// logarithm operator g (10g2 is lg 2, eg2 is ln 2) and the constants "∏" and
// "e". Every failure throws NimbrelleError with the evaluator's message; an
// expression that does not join all its operands ("2(3)", "()", "1+2)") and a
// division by zero are failures, never a made-up value, and the result is
// always a finite number.
class TFormula {
 public:
  // Value of a named constant; throws "无法识别的数值!" for an unknown name.
  static double ConstValue(const QString& name);
  double Calc(const QString& AFormulaStr);
};

// The evaluator's messages, the texts after "出错：". All are the program's
// own Chinese words: an operator without its operands, a result that is not
// a real number, a division by zero and a result beyond a double's range
// used to be shown in the English of the original runtime.
namespace EvaluatorMessage {
QString InvalidExpression();  // "无效的表达式"
QString Unrecognised();       // "无法识别的数值!"
QString Unbalanced();         // an operator without two operands
QString InvalidOperation();   // no real result
QString DivisionByZero();
QString Overflow();
}  // namespace EvaluatorMessage
