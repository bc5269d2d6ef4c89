#pragma once
#include <QRect>
#include <QString>
#include <optional>

class SettingsFile;

// Where the program's secondary windows go on the screen. Rectangles are
// outer bounds in screen coordinates.
namespace WindowPlacement {

// A window of `size` beside `owner` within `available` (the screen's
// available geometry): against the owner's right edge when it fits there,
// else against its left edge, else on the side with more room, pushed onto
// the screen (covering the owner only when the screen has no room for both).
// Top aligned with the owner's top as far as the screen allows. A window
// larger than the screen is made as large as the screen.
QRect Beside(const QRect& owner, QSize size, const QRect& available);

// `rect` moved (and shrunk when larger) so that it lies within `available`.
QRect WithinScreen(const QRect& rect, const QRect& available);

// A tool window's last geometry in the settings file: section "WINDOWS",
// key `window`, value "left,top,width,height" (whole numbers). Nothing when
// the key is missing or not four numbers with a positive size.
std::optional<QRect> ReadGeometry(const SettingsFile& ini, const QString& window);
void WriteGeometry(SettingsFile& ini, const QString& window, const QRect& geometry);

}  // namespace WindowPlacement
