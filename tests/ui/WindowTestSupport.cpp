#include "WindowTestSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace WindowTest {

Window::Window(const QStringList& customLines) {
  if (!customLines.isEmpty()) {
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : customLines) bytes += line.toUtf8() + "\r\n";
    TestSupport::WriteFile(appDir.path() + QStringLiteral("/自定义暴雨强度公式.txt"), bytes);
  }
  form = std::make_unique<TFormStormCalc>(appDir.path(), dataDir.path());
  form->setMessageSink([this](QMessageBox::Icon icon, const QString& caption, const QString& text) {
    messages.push_back({icon, caption, text});
  });
}

void Window::Start() {
  form->show();
  ASSERT_TRUE(WaitFor([this] { return form->startedUp(); })) << "the deferred start-up never ran";
}

void PressKey(QWidget* target, int key, const QString& text, Qt::KeyboardModifiers modifiers) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(target, &press);
}

void ReleaseKey(QWidget* target, int key, const QString& text, Qt::KeyboardModifiers modifiers) {
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &release);
}

void Click(QWidget* target, QPoint pos, Qt::MouseButton button) {
  const QPoint global = target->mapToGlobal(pos);
  QMouseEvent press(QEvent::MouseButtonPress, pos, global, button, button, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, pos, global, button, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

void ClickRow(QListWidget* list, int row) {
  ASSERT_GE(row, 0);
  ASSERT_LT(row, list->count());
  list->scrollToItem(list->item(row));
  Click(list->viewport(), list->visualItemRect(list->item(row)).center());
}

int RowOf(QListWidget* list, const QString& text) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == text) return i;
  return -1;
}

QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

}  // namespace WindowTest
