// Sharing a formula that has just been saved: the contact number and the
// server come from the settings, the rest from the dialog's sharing area.
#include "app/ui/UnitStormCalc.h"
#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "edit/FormulaEditing.h"
#include "edit/ShareFormula.h"
#include "edit/ui/ShareProgressDialog.h"
#include "session/AppOptions.h"

void TFormStormCalc::ShareFormula(const ShareRequest& request) {
  const AppOptions options = AppOptions::Load(session_->paths.SettingsFilePath);
  ShareData data;
  data.contactPhone = options.ContactPhone;
  data.server = options.Server;
  data.memo = request.memo;
  data.source = request.source;
  data.attachments = request.attachments;
  data.customFormulaLines = session_->custom.CustomFormulaLines;

  ShareProgressDialog progress(this);
  PostOptions post;
  post.monitor = &progress;
  try {
    ::ShareFormula(data, post, [this](const QString& reply) {
      showMessage(QMessageBox::Information, QStringLiteral("信息"), reply);
    });
  } catch (const UploadCancelled& e) {
    showMessage(QMessageBox::Information, QStringLiteral("提示"), e.message());
  } catch (const NimbrelleError& e) {
    showError(ErrorText(e));
  }
}
