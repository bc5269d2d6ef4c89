#include "calc/CalcFailureText.h"

#include "base/ErrorText.h"

std::optional<QString> CalcFailureText(const CalcFailure& failure) {
  switch (failure.kind) {
    case CalcFailure::None: break;
    case CalcFailure::InputRejected: return failure.message;
    case CalcFailure::Error: return ErrorText(failure.message);
    case CalcFailure::NoFormula: return QStringLiteral("没有对应的公式");
    case CalcFailure::NotCalculated: return QStringLiteral("该城市没有计算结果");
  }
  return std::nullopt;
}
