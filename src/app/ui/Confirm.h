#pragma once
#include <QString>

class QWidget;

// The confirmation box: caption "确认", question icon, OK ("确定") and
// Cancel ("取消"). True when the user answers OK.
bool ConfirmOkCancel(QWidget* owner, const QString& question);
