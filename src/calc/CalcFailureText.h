#pragma once
#include <QString>
#include <optional>

struct CalcOutcome;
struct ViewState;

// Why a calculation left no report, as the user reads it: the input check's
// message, "出错：" and the failure, or, when nothing was calculated, the
// panel's caption of a city that only shows one (else "该城市没有计算结果").
// Nothing when there is a report.
std::optional<QString> CalcFailureText(const CalcOutcome& outcome, const ViewState& view);
