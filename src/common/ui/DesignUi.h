#pragma once
#include <QByteArray>
#include <QString>

class QWidget;

// Small pieces the design windows share.
namespace DesignUi {
// "出错：" + message, caption "错误", error icon.
void ShowError(QWidget* parent, const QString& message);
// Asks for a file to save; empty when the user cancels. `filter` as in QFileDialog.
QString AskSavePath(QWidget* parent, const QString& caption, const QString& suggestedName, const QString& filter);
// Writes the bytes whole (a failed write leaves an existing file as it was);
// false after telling the user why.
bool SaveBytes(QWidget* parent, const QString& path, const QByteArray& bytes);
// A file name from a city and a title, without characters file systems refuse.
QString FileNameFor(const QString& title, const QString& province, const QString& city, const QString& suffix);
}  // namespace DesignUi
