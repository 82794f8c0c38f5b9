/*
 * Computes where a window opens on a screen's free area. placeWindow first shrinks the requested
 * size to the room left inside the frame, then clamps the framed rectangle into the free area and
 * returns the frameless geometry. guessedWindowFrame stands in for the frame before the window
 * manager draws one, and frameAround measures the frame once it exists.
 */
#include "ui/main/window_placement.h"

#include <QScreen>
#include <algorithm>
#include <cmath>

namespace gavelink {

WindowPlacement placeWindow(const QRect& available, const QMargins& frame, const QSize& minimum, const QSize& size,
                            std::optional<QPoint> framePosition) {
    // The 1×1 floor keeps a free area smaller than the frame from giving an empty size.
    const QSize room = available.marginsRemoved(frame).size().expandedTo(QSize(1, 1));
    WindowPlacement place;
    place.minimumSize = minimum.boundedTo(room);
    // With room 800×600, size 1000×500 and minimum 400×300, fitted is 800×500.
    const QSize fitted = size.boundedTo(room).expandedTo(place.minimumSize);
    // Centred as the window always opened: its top-left corner where a frameless window's would be.
    QRect outer(framePosition.value_or(available.center() - QRect(QPoint(), fitted).center()), fitted.grownBy(frame));
    // Right and bottom are clamped before left and top, so a frame larger than the free area ends
    // up flush with its top-left corner.
    outer.moveRight(std::min(outer.right(), available.right()));
    outer.moveBottom(std::min(outer.bottom(), available.bottom()));
    outer.moveLeft(std::max(outer.left(), available.left()));
    outer.moveTop(std::max(outer.top(), available.top()));
    place.geometry = outer.marginsRemoved(frame);
    return place;
}

QMargins guessedWindowFrame(int lineHeight) {
    // A line height of 16 gives margins of 4, 32, 4 and 4.
    return QMargins(lineHeight / 4, 2 * lineHeight, lineHeight / 4, lineHeight / 4);
}

std::optional<QMargins> frameAround(const QRect& geometry, const QRect& frameGeometry) {
    // Equal rectangles mean the window is not framed yet.
    if (geometry == frameGeometry) return std::nullopt;
    return QMargins(geometry.left() - frameGeometry.left(), geometry.top() - frameGeometry.top(),
                    frameGeometry.right() - geometry.right(), frameGeometry.bottom() - geometry.bottom());
}

QRect roomForWindows(const QScreen& screen) {
    const QRect available = screen.availableGeometry();
    const qreal ratio = screen.devicePixelRatio();
    // A ratio such as 1.5 is fractional and costs one pixel on each side, while 2.0 keeps the
    // whole area.
    return ratio != std::floor(ratio) ? available.marginsRemoved(QMargins(1, 1, 1, 1)) : available;
}

}  // namespace gavelink
