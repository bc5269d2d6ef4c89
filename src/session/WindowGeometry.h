#pragma once
#include <QRect>
#include <QString>
#include <optional>

class SettingsFile;

// The places of the program's tool windows kept between runs.
namespace WindowPlacement {

// A tool window's last geometry in the settings file: section "WINDOWS",
// key `window`, value "left,top,width,height" (whole numbers). Nothing when
// the key is missing or not four numbers with a positive size.
std::optional<QRect> ReadGeometry(const SettingsFile& ini, const QString& window);
void WriteGeometry(SettingsFile& ini, const QString& window, const QRect& geometry);

}  // namespace WindowPlacement
