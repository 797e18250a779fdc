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
// first when every path is one. Returns every path that added nothing
// although it should have: a given path that was skipped (a pipe, a file too
// large), a playlist entry that names nothing or holds control characters,
// a playlist that cannot be read.
std::vector<std::string> AddPathList(TCompilation& compilation,
                                     const std::vector<std::string>& paths,
                                     bool expandPlaylists = true);

// When every path ends in ".M3U" or ".ASX" (any case), adds the entries of
// each playlist at the root and returns true; otherwise (or for an empty
// list) does nothing and returns false. Relative entries resolve against the
// playlist's folder. A playlist that is not a regular file or cannot be read
// stops the expansion there. Entries naming nothing are not added; they and
// an unreadable playlist go to `failed`.
bool ExpandPlaylists(TCompilation& compilation, const std::vector<std::string>& paths,
                     std::vector<std::string>* failed = nullptr);

// Why a path that AddPathList returned added nothing, as the user reads it:
// a file over 4294967296 bytes, a name already taken at the root, or a path
// that cannot be opened as a file or folder ("Error opening file \path\").
std::string AddFailureText(const std::string& path);

// True when a top-level item of the compilation was added from `path`.
bool HasTopLevelPath(const TCompilation& compilation, const std::string& path);

// A playlist's bytes as UTF-8 text: UTF-16 (either byte order) and UTF-8
// by their byte-order mark; without a mark each line is read as 8-bit text
// later.
std::string PlaylistText(std::string_view bytes);

// The entries of one playlist's text, made absolute against `folder`.
// `asx` picks the ASX rules, else the M3U rules.
std::vector<std::string> PlaylistEntries(std::string_view text, bool asx,
                                         const std::string& folder);

}  // namespace qmk::compilation
