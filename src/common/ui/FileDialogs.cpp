#include "common/ui/FileDialogs.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <algorithm>

namespace FileDialogs {

namespace {
// The columns of Qt's file system model.
constexpr int kSizeColumn = 1;
constexpr int kTypeColumn = 2;
constexpr int kDateColumn = 3;

QFileDialog& prepared(QFileDialog& dialog, const QString& path, const QString& filter) {
  dialog.setNameFilters(filter.split(QStringLiteral(";;")));
  if (!path.isEmpty()) {
    // A folder that is not there (no 文档 folder yet) opens the home folder
    // with the name offered, not the working folder with the path as a name.
    const QFileInfo file(path);
    const QDir folder = file.absoluteDir();
    dialog.setDirectory(folder.exists() ? folder : QDir::home());
    if (!file.fileName().isEmpty()) dialog.selectFile(file.fileName());
  }
  UseChineseColumns(dialog);
  return dialog;
}
}  // namespace

QString ChineseColumns::SizeText(qint64 bytes) {
  if (bytes < 1024) return QStringLiteral("%1 字节").arg(bytes);
  // One decimal below ten, as file managers write it; the point whatever the
  // system's locale.
  double value = double(bytes) / 1024;
  const char* unit = "KB";
  for (const char* larger : {"MB", "GB"}) {
    if (value < 1024) break;
    value /= 1024;
    unit = larger;
  }
  return QStringLiteral("%1 %2").arg(QString::number(value, 'f', value < 10 ? 1 : 0), QLatin1String(unit));
}

QString ChineseColumns::DateText(const QDateTime& time) {
  return time.isValid() ? time.toString(QStringLiteral("yyyy/M/d H:mm")) : QString();
}

QVariant ChineseColumns::data(const QModelIndex& index, int role) const {
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
  if (role != Qt::DisplayRole || !files || !index.isValid()) return QIdentityProxyModel::data(index, role);
  const QModelIndex source = mapToSource(index);
  switch (index.column()) {
    case kSizeColumn: return files->isDir(source) ? QString() : SizeText(files->size(source));
    case kDateColumn: return DateText(files->lastModified(source));
    default: return QIdentityProxyModel::data(index, role);
  }
}

QVariant ChineseColumns::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
    switch (section) {
      case 0: return QStringLiteral("名称");
      case kSizeColumn: return QStringLiteral("大小");
      case kTypeColumn: return QStringLiteral("类型");
      case kDateColumn: return QStringLiteral("修改日期");
      default: break;
    }
  }
  return QIdentityProxyModel::headerData(section, orientation, role);
}

void UseChineseColumns(QFileDialog& dialog) {
  // Only Qt's own dialog has these views; a desktop dialog speaks the
  // desktop's language already.
  auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!details) return;
  dialog.setProxyModel(new ChineseColumns(&dialog));
  // The size, type and date at the width of their longest texts; the name
  // takes the rest (Qt's dialog gives the rest to the date, which is then cut).
  QHeaderView* header = details->header();
  const QFontMetrics metrics(details->font());
  const int padding = 3 * metrics.averageCharWidth() + header->style()->pixelMetric(QStyle::PM_HeaderMargin) * 2;
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  header->resizeSection(kSizeColumn, metrics.horizontalAdvance(QStringLiteral("1023 字节")) + padding);
  header->resizeSection(kTypeColumn, metrics.horizontalAdvance(QStringLiteral("PNG 文件")) + padding);
  header->resizeSection(kDateColumn, metrics.horizontalAdvance(QStringLiteral("2026/12/31 23:59")) + padding);
  // Room for a name beside them.
  dialog.resize(std::max(dialog.width(), 720), dialog.height());
}

QString SaveFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filter,
                     QString* selectedFilter) {
  QFileDialog dialog(parent, caption);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  prepared(dialog, path, filter);
  if (selectedFilter && !selectedFilter->isEmpty()) dialog.selectNameFilter(*selectedFilter);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  if (selectedFilter) *selectedFilter = dialog.selectedNameFilter();
  return dialog.selectedFiles().constFirst();
}

QString OpenFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filter) {
  QFileDialog dialog(parent, caption);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  prepared(dialog, path, filter);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().constFirst();
}

QStringList OpenFileNames(QWidget* parent, const QString& caption, const QString& path, const QString& filter) {
  QFileDialog dialog(parent, caption);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  prepared(dialog, path, filter);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

}  // namespace FileDialogs
