#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QPushButton;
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

// One export button of a design window.
struct ExportFile {
  const char* caption;  // of the file dialog: "导出CSV"
  const char* title;    // what the offered file name begins with: "设计暴雨雨型"
  const char* suffix;   // ".csv"
  const char* filter;   // "CSV文件 (*.csv)"
};
// The province and city a window shows.
struct ShownCity {
  QString province;
  QString city;
};
// A click on `button` asks for a file named after the title and the city
// `shown` gives and hands the path chosen to `save`. Nothing happens while
// `shown` gives no city (nothing is shown yet).
void ConnectExport(QPushButton* button, const ExportFile& file, std::function<std::optional<ShownCity>()> shown,
                   std::function<bool(const QString& path)> save);
}  // namespace DesignUi
