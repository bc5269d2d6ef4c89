// The main window's formula picture commands and its area picture window.
#include "app/ui/CommandGroup.h"
#include "app/ui/FormulaPanel.h"
#include "app/ui/UnitStormCalc.h"
#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "browse/ui/UnitAreaDefine.h"
#include "common/ui/Confirm.h"
#include "common/ui/FileDialogs.h"
#include "formula/FormulaPicture.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QUrl>

namespace {

// FileSaveDialog1's file types, in their order.
const char* const kFileTypes[3][2] = {{"位图文件", "*.bmp"}, {"JPG文件", "*.jpg"}, {"PNG文件", "*.png"}};

QString typeFilter(int index) {
  return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(kFileTypes[index][0]),
                                       QString::fromLatin1(kFileTypes[index][1]));
}

}  // namespace

void TFormStormCalc::buildPictureCommands(QMenu* edit, QMenu* popup) {
  // The edit menu and the formula's pop-up menu share the handlers.
  pictureCommands_ = new CommandGroup("PictureCommands", this);
  pictureCommands_->add(edit, "BMP2", "保存公式图片(BMP格式)", [this] { BMP1Click(); });
  pictureCommands_->add(edit, "mniJPG2", "保存公式图片(JPG格式)", [this] { JPG1Click(); });
  pictureCommands_->add(edit, "mniPNG2", "保存公式图片(PNG格式)", [this] { PNG1Click(); });
  pictureCommands_->add(popup, "BMP1", "保存公式图片(BMP格式)", [this] { BMP1Click(); });
  pictureCommands_->add(popup, "JPG1", "保存公式图片(JPG格式)", [this] { JPG1Click(); });
  pictureCommands_->add(popup, "PNG1", "保存公式图片(PNG格式)", [this] { PNG1Click(); });

  FileSaveDialog1 = [this](const QString& fileName, int& fileType) {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (int i = 0; i < 3; ++i) filters << typeFilter(i);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(fileType - 1, filters.first()));
    dialog.selectFile(fileName);
    FileDialogs::UseChineseColumns(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    fileType = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return dialog.selectedFiles().first();
  };
  OpenWithDesktop = [](const QString& fileName) { QDesktopServices::openUrl(QUrl::fromLocalFile(fileName)); };
}

void TFormStormCalc::connectAreaPicture() {
  session_->browser.ShowAreaDefine = [this] {
    if (!holdAreaPicture_) ShowAreaDefineOfSelection();
  };
}

TFormAreaDefine* TFormStormCalc::areaDefineWindow() const { return AreaDefineWindow.data(); }

void TFormStormCalc::BMP1Click() { SaveFormulaPictureOfType(1); }

void TFormStormCalc::JPG1Click() { SaveFormulaPictureOfType(2); }

void TFormStormCalc::PNG1Click() { SaveFormulaPictureOfType(3); }

// fileType: the position of the type in FileSaveDialog1's list, 1 to 3.
void TFormStormCalc::SaveFormulaPictureOfType(int fileType) {
  const ViewState& v = session_->view;
  const QString province = v.provinces.value(v.provinceIndex);
  const QString city = v.cities.value(v.cityIndex);
  const QString defaultName = DefaultFormulaPictureName(province, city, ComboBoxFormulaInCity->currentText(), fileType);

  if (fileType < 1 || fileType > 3) fileType = 1;
  QString chosen = FileSaveDialog1 ? FileSaveDialog1(defaultName, fileType) : QString();
  if (chosen.trimmed().isEmpty()) return;
  if (fileType < 1 || fileType > 3) fileType = 1;
  // The format follows the file type chosen in the dialog, whatever the name
  // typed or the command that opened it.
  const QString fileName = WithExtension(chosen, QString::fromLatin1(kFileTypes[fileType - 1][1]).mid(1));
  if (fileName != chosen && QFileInfo::exists(fileName)) {
    // The dialog asked about the name as typed; the file really written is
    // another one.
    if (!ConfirmOkCancel(this, QStringLiteral("%1已存在，要替换它吗？").arg(QFileInfo(fileName).fileName()))) return;
  }
  try {
    if (SaveFormulaPicture(fileName) && OpenWithDesktop) OpenWithDesktop(fileName);
  } catch (const std::exception& e) {
    showError(ErrorText(e));
  }
}

bool TFormStormCalc::SaveFormulaPicture(const QString& fileName) {
  // The texts of the five labels, visible or not: in plain mode they still
  // hold the last formula shown.
  const FormulaPictureTexts texts{PanelFormula->LabelFormulaLeft->text(), PanelFormula->LabelFormulaTop->text(),
                                  PanelFormula->LabelFormulaBottom1->text(), PanelFormula->LabelFormulaBottom2->text(),
                                  PanelFormula->LabelFormulaRight->text()};
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  const int dpi = s ? int(s->logicalDotsPerInch()) : 96;
  WriteFormulaPicture(DrawFormulaPicture(texts, PanelFormula->LabelFormulaTop->font().family(), dpi), fileName);
  return true;
}

bool TFormStormCalc::ShowAreaDefineOfSelection() {
  const ViewState& v = session_->view;
  if (v.provinceIndex < 0 || v.provinceIndex >= v.provinces.size() || v.cityIndex < 0 || v.cityIndex >= v.cities.size())
    return false;
  return ShowAreaDefine(AreaDefineWindow, this, session_->paths.AppDir, v.provinces.at(v.provinceIndex),
                        v.cities.at(v.cityIndex));
}

void TFormStormCalc::menu_ShowAreaDefineClick(bool checked) {
  session_->view.showAreaPicture = checked;
  if (databaseOpened_) lastStateKept_ = true;
  if (!isVisible()) return;
  if (checked) {
    if (ListBoxProvince->currentRow() < 0 || ListBoxCity->currentRow() < 0) return;
    try {
      ShowAreaDefine(AreaDefineWindow, this, session_->paths.AppDir, ListBoxProvince->currentItem()->text(),
                     ListBoxCity->currentItem()->text());
    } catch (const std::exception& e) {
      showError(ErrorText(e));
    }
  } else if (AreaDefineWindow) {
    delete AreaDefineWindow;
  }
}

QEvent::Type TFormStormCalc::AreaPictureOfStartEvent() {
  static const auto type = QEvent::Type(QEvent::registerEventType());
  return type;
}

void TFormStormCalc::FinishStartWithAreaPicture() {
  holdAreaPicture_ = false;
  if (!databaseOpened_ || !menu_ShowAreaDefine->isChecked()) {
    startedUp_ = true;
    return;
  }
  // Decoding a large picture and showing its window takes longer than the
  // rest of the start: it waits behind the repaint that puts the report on
  // screen, which Qt posts at this same low priority.
  QCoreApplication::postEvent(this, new QEvent(AreaPictureOfStartEvent()), Qt::LowEventPriority);
}

void TFormStormCalc::ShowAreaPictureOfStart() {
  if (startedUp_) return;
  startedUp_ = true;
  if (!menu_ShowAreaDefine->isChecked()) return;
  try {
    ShowAreaDefineOfSelection();
  } catch (const std::exception& e) {
    showError(ErrorText(e));
  }
}
