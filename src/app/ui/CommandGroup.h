#pragma once
#include <QAction>
#include <QMenu>
#include <QObject>
#include <initializer_list>
#include <utility>

// One group of the main window's commands (the formula pictures, the
// editing commands, the design menu, the help menu): it makes the group's
// menu items, named as their controls (the tests, the manual's pictures and
// the benchmarks find them by name), connects each to its handler and owns
// them. A new command of the group is one more add().
class CommandGroup : public QObject {
 public:
  CommandGroup(const char* name, QObject* owner) : QObject(owner) { setObjectName(QString::fromLatin1(name)); }

  // Appends the item `name` with `caption` to `menu`; `handler` runs when it
  // is chosen.
  template <class Handler>
  QAction* add(QMenu* menu, const char* name, const char* caption, Handler&& handler) {
    auto* action = new QAction(QString::fromUtf8(caption), this);
    action->setObjectName(QString::fromLatin1(name));
    menu->addAction(action);
    connect(action, &QAction::triggered, this, [h = std::forward<Handler>(handler)] { h(); });
    return action;
  }

  // The group's item of that name (nullptr when it has none).
  QAction* item(const char* name) const { return findChild<QAction*>(QString::fromLatin1(name)); }

  void setEnabled(std::initializer_list<const char*> names, bool enabled) const {
    for (const char* name : names)
      if (QAction* action = item(name)) action->setEnabled(enabled);
  }
};
