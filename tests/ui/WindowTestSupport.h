#pragma once
#include "app/ui/UnitStormCalc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

// Helpers of the window tests: a main window over temporary program and
// application-data folders whose message boxes are recorded, and events sent
// the way the user makes them.
namespace WindowTest {

struct Message {
  QMessageBox::Icon icon;
  QString caption;
  QString text;
};

template <class Predicate>
bool WaitFor(Predicate done, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

inline void ProcessEvents(int ms = 30) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct Window {
  QTemporaryDir appDir;
  QTemporaryDir dataDir;
  std::vector<Message> messages;
  std::unique_ptr<TFormStormCalc> form;

  // Creates the window; customLines become the custom formula file.
  explicit Window(const QStringList& customLines = {});
  // Shows it and waits for the deferred start-up.
  void Start();
  TFormStormCalc& operator*() { return *form; }
  TFormStormCalc* operator->() { return form.get(); }
};

void PressKey(QWidget* target, int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void ReleaseKey(QWidget* target, int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
inline void TypeKey(QWidget* target, int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  PressKey(target, key, text, modifiers);
  ReleaseKey(target, key, text, modifiers);
}
void Click(QWidget* target, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
void ClickRow(QListWidget* list, int row);
int RowOf(QListWidget* list, const QString& text);
QStringList Items(const QListWidget* list);

}  // namespace WindowTest
