#include "app/ui/UnitStormCalc.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Nimbrelle"));
  // Qt's own dialogs (file dialogs, the edits' context menus) speak the
  // program's language; without the translation files they stay English.
  QTranslator qtChinese;
  if (qtChinese.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtChinese);
  // The message loop ends when the main window closes; its destruction then
  // closes the database, saves the last state and removes the working file.
  TFormStormCalc window;
  window.show();
  return app.exec();
}
