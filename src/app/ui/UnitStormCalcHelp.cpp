// The main window's help menu: the user manual, the online update, the
// discussion group and the about box.
#include "BuildConfig.h"
#include "app/LazyIcon.h"
#include "app/ui/CommandGroup.h"
#include "app/ui/UnitStormCalc.h"
#include "session/AppOptions.h"
#include "update/AboutInfo.h"
#include "update/ui/UnitAbout.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>

namespace {
// Read when the window system first wants it, not on the way to the first
// report.
QIcon ProgramIcon() {
  QList<IconFile> files;
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    files.append({QStringLiteral(":/icons/nimbrelle-%1.png").arg(size), QSize(size, size)});
  return LazyFileIcon(files);
}

// Opens a document with the desktop's program for it; `failed` runs when
// there is none. On Linux the desktop's opener only starts xdg-open, which
// finds out later, and says so in its exit status, that no program takes the
// file: it is run here and waited for without blocking the window.
void OpenDocument(const QString& path, QObject* owner, const std::function<void()>& failed) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (!xdgOpen.isEmpty()) {
    auto* process = new QProcess(owner);
    QObject::connect(process, &QProcess::finished, owner, [process, failed](int code, QProcess::ExitStatus status) {
      if (status != QProcess::NormalExit || code != 0) failed();
      process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, owner, [process, failed](QProcess::ProcessError error) {
      if (error != QProcess::FailedToStart) return;
      failed();
      process->deleteLater();
    });
    process->start(xdgOpen, {path});
    return;
  }
#else
  Q_UNUSED(owner);
#endif
  if (!HelpLinks::DesktopOpener()(QUrl::fromLocalFile(path))) failed();
}
}  // namespace

void TFormStormCalc::buildHelpMenu() {
  QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
  help->setObjectName(QStringLiteral("Help1"));
  connect(help, &QMenu::aboutToShow, this, &TFormStormCalc::updateGroupItem);
  helpCommands_ = new CommandGroup("HelpCommands", this);
  helpCommands_->add(help, "Menu_help1", "帮助", [this] { Menu_help1Click(); });
  helpCommands_->add(help, "Menu_CheckUpdate", "检查更新...", [this] { Menu_UpdateClick(); });
  help->addSeparator();
  helpCommands_->add(help, "Menu_AddQQ", "加QQ讨论群", [this] { Menu_AddQQClick(); });
  help->addSeparator();
  helpCommands_->add(help, "Menu_About", "关于", [this] { Menu_AboutClick(); });
}

void TFormStormCalc::applyHelpOptions() {
  const QIcon icon = ProgramIcon();
  setWindowIcon(icon);
  if (qApp) QApplication::setWindowIcon(icon);  // the dialogs take it from here
  updateGroupItem();
}

void TFormStormCalc::updateGroupItem() {
  // Without a join address the item has nothing to open.
  helpCommands_->item("Menu_AddQQ")
      ->setEnabled(HelpLinks::WebUrl(AppOptions::Load(session_->paths.SettingsFilePath).GroupAddress).isValid());
}

void TFormStormCalc::setDocumentOpener(HelpLinks::Opener opener) {
  documentOpener_ = std::move(opener);
  if (FormAbout) FormAbout->SetOpener(documentOpener_ ? documentOpener_ : HelpLinks::DesktopOpener());
}

void TFormStormCalc::Menu_help1Click() {
  const QString manual = HelpLinks::FindUserManual(session_->paths.AppDir);
  if (manual.isEmpty()) return;
  const auto noViewer = [this, manual] {
    showMessage(QMessageBox::Information, QStringLiteral("提示"),
                QStringLiteral("没有可以打开PDF文件的程序。请安装PDF阅读器，再打开软件说明书：\n%1")
                    .arg(QDir::toNativeSeparators(manual)));
  };
  if (documentOpener_) {
    if (!documentOpener_(QUrl::fromLocalFile(manual))) noViewer();
    return;
  }
  OpenDocument(manual, this, noViewer);
}

void TFormStormCalc::Menu_AddQQClick() {
  HelpLinks::OpenWebAddress(AppOptions::Load(session_->paths.SettingsFilePath).GroupAddress,
                            documentOpener_ ? documentOpener_ : HelpLinks::DesktopOpener());
}

void TFormStormCalc::Menu_AboutClick() {
  ShowAbout(QStringLiteral(NIMBRELLE_VERSION_TEXT), session_->FormulaCount, session_->DataUpdateDate);
}

void TFormStormCalc::ShowAbout(const QString& version, const QString& formulaCount, const QString& updateDate) {
  if (!FormAbout) {
    FormAbout = new TFormAbout(this);
    FormAbout->SetOpener(documentOpener_ ? documentOpener_ : HelpLinks::DesktopOpener());
  }
  FormAbout->SetTexts(AboutInfo::Make(version, formulaCount, updateDate, session_->paths.AppDir,
                                      session_->paths.CustomFormulaFilePath));
  FormAbout->SetWebAddress(AppOptions::Load(session_->paths.SettingsFilePath).WebAddress);
  // Centred on the main window.
  FormAbout->move(frameGeometry().center() - QPoint(FormAbout->width() / 2, FormAbout->height() / 2));
  FormAbout->exec();
}
