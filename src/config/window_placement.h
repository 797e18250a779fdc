// Where the main window opens, and where temporary WAV files go: the two
// settings whose values depend on the machine at start-up.
#pragma once

#include <string>
#include <vector>

#include "config/settings.h"

namespace qmk::config {

// The main window's rectangle at start-up. Without a stored "0.0" the window
// is the screen less 15 % (rounded down) in each direction, centred on the
// screen; otherwise "0.0" to "0.3" as stored. Then, on the monitor that holds
// most of the window (the screen when `monitors` is empty or none overlaps),
// a left edge further right than the monitor's right edge minus 120 pixels is
// moved there, and likewise the top edge against the bottom edge.
TWindowRect PlaceMainWindow(const TSettings& settings, const TWindowRect& screen,
                            const std::vector<TWindowRect>& monitors);

// The folder for temporary WAV files, with a trailing slash: "1.34" when that
// folder exists or can be created, else the "wav" folder below the program
// folder, which is created. The result is also stored back into "1.34".
std::string ResolveWavFolder(TSettings& settings);

}  // namespace qmk::config
