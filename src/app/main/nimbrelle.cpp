#include "app/QtChinese.h"
#include "app/ui/UnitStormCalc.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Nimbrelle"));
  // Qt's own dialogs (file dialogs, the edits' context menus) speak the
  // program's language, whatever the system's.
  QtChinese chinese;
  // The message loop ends when the main window closes; its destruction then
  // closes the database, saves the last state and removes the working file.
  TFormStormCalc window;
  window.show();
  return app.exec();
}
