#pragma once
#include <QRect>
#include <vector>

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

// The room beside `owner` within `available`: the width of the wider free
// side (left or right of the owner) and the screen's height.
QSize RoomBeside(const QRect& owner, const QRect& available);

// A place for a new window of `size` within `available` that covers none of
// `taken` (the owner among them), as near the owner's right edge and top as
// possible. Where no such place holds the whole size, the window is made
// smaller, keeping its proportions, down to `minimum`; where none holds even
// that, it goes at `minimum` where it covers the least, covering `owner`
// only where everything else would be covered ten times as much.
QRect FreePlace(const QRect& owner, QSize size, QSize minimum, const std::vector<QRect>& taken, const QRect& available);

}  // namespace WindowPlacement
