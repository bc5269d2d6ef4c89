#pragma once
#include <QIdentityProxyModel>
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

// The program's file dialogs. Where the desktop offers no dialog of its own,
// Qt's dialog is shown, and its detail columns are written the Chinese way
// whatever the system language: "大小" in 字节, KB, MB or GB, the date as
// 2026/12/15 17:05, each column wide enough to be read whole.
namespace FileDialogs {

// A file name to save to; empty when the user cancels. `filter` as in
// QFileDialog ("PNG图片 (*.png);;..."); `selectedFilter`, when given, chooses
// the type shown first and receives the type chosen.
QString SaveFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filter,
                     QString* selectedFilter = nullptr);
QString OpenFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filter);
QStringList OpenFileNames(QWidget* parent, const QString& caption, const QString& path, const QString& filter);

// Gives a dialog made elsewhere the Chinese columns (nothing happens to a
// dialog of the desktop).
void UseChineseColumns(QFileDialog& dialog);

// The columns of Qt's dialog, as UseChineseColumns shows them.
class ChineseColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  static QString SizeText(qint64 bytes);
  static QString DateText(const QDateTime& time);
};

}  // namespace FileDialogs
