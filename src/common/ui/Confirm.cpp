#include "common/ui/Confirm.h"

#include <QMessageBox>
#include <QPushButton>

bool ConfirmOkCancel(QWidget* owner, const QString& question) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("确认"), question, QMessageBox::Ok | QMessageBox::Cancel,
                  owner);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
  box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
  return box.exec() == QMessageBox::Ok;
}

void ShowMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text) {
  QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
  box.exec();
}
