#include "calc/CalcFailureText.h"

#include "base/ErrorText.h"
#include "calc/StormCalc.h"
#include "calc/ViewState.h"

std::optional<QString> CalcFailureText(const CalcOutcome& outcome, const ViewState& view) {
  switch (outcome.kind) {
    case CalcOutcome::InputRejected: return outcome.message;
    case CalcOutcome::Failed: return ErrorText(outcome.message);
    case CalcOutcome::Done: break;
  }
  if (!view.report.isEmpty()) return std::nullopt;
  return view.panel.mode == PanelMode::Plain && !view.panel.caption.isEmpty() ? view.panel.caption
                                                                              : QStringLiteral("该城市没有计算结果");
}
