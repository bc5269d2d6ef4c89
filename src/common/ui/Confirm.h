#pragma once
#include <QMessageBox>
#include <QString>

class QWidget;

// The confirmation box: caption "确认", question icon, OK ("确定") and
// Cancel ("取消"). True when the user answers OK.
bool ConfirmOkCancel(QWidget* owner, const QString& question);

// A message box with one button, "确定" (Qt's own "OK" is not translated
// when no Qt translation is installed).
void ShowMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text);
