#pragma once
#include "calc/CalcInputs.h"

#include <QString>

// What a choice or calculation of the main window ended in, for the window to
// show.
struct CalcOutcome {
  enum Kind {
    Done,           // the report is in the view (empty when nothing could be calculated)
    InputRejected,  // show the balloon at `input` with `message`; the report stays empty
    Failed,         // show "出错：" + message, caption "错误"; the report stays empty
  };
  Kind kind = Done;
  Input input = Input::RepeatYear;
  QString message;
};

// A city where no formula applies, or whose method is unknown, is shown as
// such without a message.
CalcOutcome OutcomeOf(const CalcFailure& failure);
