#include "common/ui/DesignUi.h"

#include "base/ErrorText.h"
#include "common/ui/Confirm.h"
#include "common/ui/FileDialogs.h"
#include "formula/FormulaPicture.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>

namespace DesignUi {

void ShowError(QWidget* parent, const QString& message) {
  ShowMessageBox(parent, QMessageBox::Critical, QStringLiteral("错误"), ErrorText(message));
}

QString AskSavePath(QWidget* parent, const QString& caption, const QString& suggestedName, const QString& filter) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return FileDialogs::SaveFileName(parent, caption, folder + u'/' + suggestedName, filter);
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

void ConnectExport(QPushButton* button, const ExportFile& file, std::function<std::optional<ShownCity>()> shown,
                   std::function<bool(const QString& path)> save) {
  QObject::connect(button, &QPushButton::clicked, button, [button, file, shown, save] {
    const std::optional<ShownCity> city = shown();
    if (!city) return;
    const QString name =
        FileNameFor(QString::fromUtf8(file.title), city->province, city->city, QString::fromLatin1(file.suffix));
    const QString path =
        AskSavePath(button->window(), QString::fromUtf8(file.caption), name, QString::fromUtf8(file.filter));
    if (!path.isEmpty()) save(path);
  });
}

}  // namespace DesignUi
