#include "calc/CalcOutcome.h"

CalcOutcome OutcomeOf(const CalcFailure& failure) {
  CalcOutcome outcome;
  switch (failure.kind) {
    case CalcFailure::InputRejected:
      outcome.kind = CalcOutcome::InputRejected;
      outcome.input = failure.input;
      outcome.message = failure.message;
      break;
    case CalcFailure::Error:
      outcome.kind = CalcOutcome::Failed;
      outcome.message = failure.message;
      break;
    case CalcFailure::None:
    case CalcFailure::NoFormula:
    case CalcFailure::NotCalculated: break;
  }
  return outcome;
}
