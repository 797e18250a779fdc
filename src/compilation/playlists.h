// Adding routes over lists of paths: the order of a multi-item add and the
// expansion of M3U and ASX playlists into the files they name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compilation/compilation.h"

namespace qmk::compilation {

// Adds items 2..n in order, then item 1, each at the root (the order the
// program has always used for drops and pastes). Playlists are expanded
// first when every path is one.
void AddPathList(TCompilation& compilation, const std::vector<std::string>& paths,
                 bool expandPlaylists = true);

// When every path ends in ".M3U" or ".ASX" (any case), adds the entries of
// each playlist at the root and returns true; otherwise (or for an empty
// list) does nothing and returns false. Relative entries resolve against the
// playlist's folder. An unreadable playlist stops the expansion there.
bool ExpandPlaylists(TCompilation& compilation, const std::vector<std::string>& paths);

// The entries of one playlist's text, made absolute against `folder`.
// `asx` picks the ASX rules, else the M3U rules.
std::vector<std::string> PlaylistEntries(std::string_view text, bool asx,
                                         const std::string& folder);

}  // namespace qmk::compilation
