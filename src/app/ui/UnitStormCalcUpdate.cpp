// The main window's part of the online update: "检查更新...".
#include "app/ui/UnitStormCalc.h"
#include "session/AppOptions.h"
#include "update/UpdateVersion.h"
#include "update/ui/UnitUpdate.h"

TFormUpdate* TFormStormCalc::updateDialog() const {
  return findChild<TFormUpdate*>(QString(), Qt::FindDirectChildrenOnly);
}

void TFormStormCalc::Menu_UpdateClick() {
  // One check or update at a time: a second click brings the running one forward.
  if (TFormUpdate* running = updateDialog()) {
    if (running->isVisible()) running->raise();
    return;
  }
  const QString server = AppOptions::Load(session_->paths.SettingsFilePath).Server;
  UpdateFlow::Settings settings;
  settings.appDir = session_->paths.AppDir;
  auto* dialog = new TFormUpdate(settings, this);
  if (messageSink_) dialog->setMessageSink(messageSink_);
  dialog->CheckForUpdate(UpdateVersion::CheckUrl(server));
}
