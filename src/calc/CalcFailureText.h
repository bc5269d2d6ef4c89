#pragma once
#include "calc/CalcInputs.h"

#include <QString>
#include <optional>

// Why a calculation gave no value, as the user reads it: the input check's
// message, "出错：" and the failure, "没有对应的公式", or "该城市没有计算结果"
// for a city whose method is unknown. Nothing when it gave one.
std::optional<QString> CalcFailureText(const CalcFailure& failure);
