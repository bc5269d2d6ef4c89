#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "common/ui/Confirm.h"
#include "common/ui/DesignUi.h"

namespace {

// Runs `show`, which opens a modal box, and returns the texts of the box's
// buttons as the user sees them; the box is closed with its first button.
QStringList buttonTextsOf(const std::function<void()>& show) {
  QStringList texts;
  QTimer::singleShot(0, [&texts] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    for (QAbstractButton* b : box->buttons()) texts << b->text().remove(u'&');
    box->buttons().first()->click();
  });
  show();
  return texts;
}

}  // namespace

// The boxes speak the program's language even where Qt has no translation
// installed: no "OK" or "Cancel" next to a Chinese message.
TEST(MessageBoxes, ButtonsCarryChineseCaptions) {
  EXPECT_EQ(buttonTextsOf([] {
              ShowMessageBox(nullptr, QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("出错：x"));
            }),
            QStringList{QStringLiteral("确定")});
  EXPECT_EQ(buttonTextsOf([] { DesignUi::ShowError(nullptr, QStringLiteral("x")); }),
            QStringList{QStringLiteral("确定")});
  QStringList confirm = buttonTextsOf([] { ConfirmOkCancel(nullptr, QStringLiteral("确认吗？")); });
  confirm.sort();
  QStringList expected{QStringLiteral("确定"), QStringLiteral("取消")};
  expected.sort();
  EXPECT_EQ(confirm, expected);
}
