#include "design/ui/DesignUi.h"

#include "base/ErrorText.h"
#include "common/ui/Confirm.h"
#include "formula/FormulaPicture.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>

namespace DesignUi {

void ShowError(QWidget* parent, const QString& message) {
  ShowMessageBox(parent, QMessageBox::Critical, QStringLiteral("错误"), ErrorText(message));
}

QString AskSavePath(QWidget* parent, const QString& caption, const QString& suggestedName, const QString& filter) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return QFileDialog::getSaveFileName(parent, caption, folder + u'/' + suggestedName, filter);
}

bool SaveBytes(QWidget* parent, const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return true;
  ShowError(parent, QStringLiteral("无法保存文件\"%1\"：%2").arg(path, FileErrorText(file, FileAccess::Write)));
  return false;
}

QString FileNameFor(const QString& title, const QString& province, const QString& city, const QString& suffix) {
  return SafeFileName(QStringLiteral("%1(%2-%3)").arg(title, province, city)) + suffix;
}

}  // namespace DesignUi
