/*
 * Converts the audio track edits of a tree to the tab-separated record and back. Both directions
 * number files with the same walk, so an index written by WriteTrackEdits names the same file for
 * ApplyTrackEdits while the tree's shape stays unchanged.
 */
#include "compilation/track_edits.h"

#include <charconv>
#include <functional>
#include <vector>

namespace qmk::compilation {

namespace {

constexpr std::int32_t kMaxPauseMs = 9999000;

// Depth-first in child order. Folders are descended into but never passed to `visit`, so only file
// items are counted.
void ForEachFile(TQueueNode& node, const std::function<void(TQueueNode&)>& visit) {
  for (auto& child : node.children) {
    if (child->IsFolder()) {
      ForEachFile(*child, visit);
    } else {
      visit(*child);
    }
  }
}

// Tabs and line breaks would split the record's fields and lines.
std::string Field(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return out;
}

// Every separator yields a part. So "a\tb" gives two parts, and text ending in a newline gives a
// last empty line with one field, which ApplyTrackEdits skips.
std::vector<std::string_view> Split(std::string_view line, char separator) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = line.find(separator, at);
    parts.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

// The whole text must be a number within [lo, hi]. from_chars accepts no leading '+' or blank, and
// trailing characters fail the end check.
bool Number(std::string_view text, long long lo, long long hi, long long* out) {
  long long v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

std::string WriteTrackEdits(const TQueueNode& root) {
  std::string text;
  long long index = 0;
  ForEachFile(const_cast<TQueueNode&>(root), [&](TQueueNode& file) {
    if (file.track && !file.track->Empty()) {
      text += std::to_string(index) + "\t" + std::to_string(file.track->pauseMs) + "\t" + Field(file.track->title) +
              "\t" + Field(file.track->performer) + "\n";
    }
    // Counted for every file, edited or not, so the index stays the file's position in the walk.
    ++index;
  });
  return text;
}

void ApplyTrackEdits(TQueueNode& root, std::string_view text) {
  std::vector<TQueueNode*> files;
  ForEachFile(root, [&](TQueueNode& file) { files.push_back(&file); });
  for (std::string_view line : Split(text, '\n')) {
    const std::vector<std::string_view> f = Split(line, '\t');
    long long index = 0, pause = 0;
    // With no files the upper bound is -1, below lo, so every line is skipped.
    if (f.size() != 4 || !Number(f[0], 0, static_cast<long long>(files.size()) - 1, &index) ||
        !Number(f[1], -1, kMaxPauseMs, &pause))
      continue;
    auto edit = std::make_unique<TTrackEdit>();
    edit->pauseMs = static_cast<std::int32_t>(pause);
    edit->title = std::string(f[2]);
    edit->performer = std::string(f[3]);
    // A later line with the same index replaces the earlier edit.
    files[static_cast<std::size_t>(index)]->track = std::move(edit);
  }
}

}  // namespace qmk::compilation
