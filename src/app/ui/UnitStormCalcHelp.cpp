// The main window's help menu: the user manual, the discussion group and the
// about box.
#include "BuildConfig.h"
#include "app/LazyIcon.h"
#include "app/ui/UnitStormCalc.h"
#include "session/AppOptions.h"
#include "update/AboutInfo.h"
#include "update/ui/UnitAbout.h"

#include <QAction>
#include <QApplication>
#include <QIcon>

namespace {
// Read when the window system first wants it, not on the way to the first
// report.
QIcon ProgramIcon() {
  QList<IconFile> files;
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    files.append({QStringLiteral(":/icons/nimbrelle-%1.png").arg(size), QSize(size, size)});
  return LazyFileIcon(files);
}
}  // namespace

void TFormStormCalc::applyHelpOptions() {
  const QIcon icon = ProgramIcon();
  setWindowIcon(icon);
  if (qApp) QApplication::setWindowIcon(icon);  // the dialogs take it from here
  updateGroupItem();
}

void TFormStormCalc::updateGroupItem() {
  // Without a join address the item has nothing to open.
  Menu_AddQQ->setEnabled(HelpLinks::WebUrl(AppOptions::Load(session_->paths.SettingsFilePath).GroupAddress).isValid());
}

void TFormStormCalc::setDocumentOpener(HelpLinks::Opener opener) {
  documentOpener_ = std::move(opener);
  if (FormAbout) FormAbout->SetOpener(documentOpener_);
}

void TFormStormCalc::Menu_help1Click() { HelpLinks::OpenUserManual(session_->paths.AppDir, documentOpener_); }

void TFormStormCalc::Menu_AddQQClick() {
  HelpLinks::OpenWebAddress(AppOptions::Load(session_->paths.SettingsFilePath).GroupAddress, documentOpener_);
}

void TFormStormCalc::Menu_AboutClick() {
  ShowAbout(QStringLiteral(NIMBRELLE_VERSION_TEXT), session_->FormulaCount, session_->DataUpdateDate);
}

void TFormStormCalc::ShowAbout(const QString& version, const QString& formulaCount, const QString& updateDate) {
  if (!FormAbout) {
    FormAbout = new TFormAbout(this);
    FormAbout->SetOpener(documentOpener_);
  }
  FormAbout->SetTexts(AboutInfo::Make(version, formulaCount, updateDate, session_->paths.AppDir,
                                      session_->paths.CustomFormulaFilePath));
  FormAbout->SetWebAddress(AppOptions::Load(session_->paths.SettingsFilePath).WebAddress);
  // Centred on the main window.
  FormAbout->move(frameGeometry().center() - QPoint(FormAbout->width() / 2, FormAbout->height() / 2));
  FormAbout->exec();
}
