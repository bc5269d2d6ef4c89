#pragma once
#include <QRect>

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

}  // namespace WindowPlacement
