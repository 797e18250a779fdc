// A dark colour scheme for desktops whose own theme does not reach Qt
// programs: QUILLMARK_COLOR_SCHEME=dark switches to the Fusion style with a
// dark palette. Every control draws from the palette, so all stay readable.
#pragma once

#include <QPalette>

namespace qmk::app {

// The palette of the dark scheme.
QPalette DarkPalette();
// Applies the scheme named by `name` ("dark"; anything else leaves the
// desktop's own); true when it changed the look.
bool ApplyColourScheme(const char* name);

}  // namespace qmk::app
