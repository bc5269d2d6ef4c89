#include "formula/Formula.h"

#include "store/NimbrelleError.h"

double TFormula::ConstValue(const QString&) { throw NimbrelleError(QStringLiteral("无法识别的数值!")); }
double TFormula::Calc(const QString&) { throw NimbrelleError(QStringLiteral("无效的表达式")); }
