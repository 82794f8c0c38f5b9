#pragma once

// Where a window goes on its screen, its frame counted: the main window and the sheets open with
// the window manager's frame inside the screen's free area (the screen less its panels).
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

class QScreen;

namespace gavelink {

// Where a window opens on a screen whose free area (without panels) is `available`, when the window
// manager's frame around it is `frame`.
struct WindowPlacement {
    QRect geometry;     // the window without its frame
    QSize minimumSize;  // the least the user may make it, which gives way on a small screen
};
// The window keeps `size` and the frame's top-left corner `framePosition` (centred when none) where
// they fit; otherwise it shrinks, down to `minimum` or the free area, whichever is smaller, and
// moves until the frame lies inside the free area.
WindowPlacement placeWindow(const QRect& available, const QMargins& frame, const QSize& minimum, const QSize& size,
                            std::optional<QPoint> framePosition);

// The window manager adds its frame only once the window is up. Until then the frame is guessed
// from the text size (the height of a line), as title bars are drawn: a title bar about two lines
// high and thin borders.
QMargins guessedWindowFrame(int lineHeight);

// The frame around a window at `geometry` whose frame stands at `frameGeometry`; none while the
// window manager has not framed it.
std::optional<QMargins> frameAround(const QRect& geometry, const QRect& frameGeometry);

// The screen's free area for windows. At a fractional scale the free area and the frame are rounded
// to whole pixels of the screen, which could leave the frame's last row under a panel: a pixel all
// round is kept free then.
QRect roomForWindows(const QScreen& screen);

}  // namespace gavelink
