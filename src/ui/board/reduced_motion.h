#pragma once

namespace gavelink {

// Whether the desktop asks for reduced motion: GAVELINK_REDUCE_MOTION=1, GNOME's
// enable-animations turned off, or KDE's animation speed set to instant.
bool desktopAsksForReducedMotion();

}  // namespace gavelink
