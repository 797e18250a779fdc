/*
 * Turns entry names into UDF file identifier bytes and shortens the names that fit no identifier.
 * PrepareUdfNames has to run before IdentifierOf: it stores each shortened name in the entry's
 * udfName, and NameOf, which both use, returns that name ahead of the entry's own. A folder is
 * reworked only when it holds an overlong name. Its shortened names are then made unique against
 * every other name in it, ignoring case.
 */
#include "engine/udf/udf_names.h"

#include <unordered_set>

#include "platform/case_fold.h"

namespace qmk::engine::udf {

namespace {

// True when every unit is at most FFh, so that compression ID 8 can store one byte per character;
// empty text counts as narrow.
bool FitsNarrow(std::u16string_view text) {
  for (char16_t c : text) {
    if (c > 0xFF) return false;
  }
  return true;
}

// For example, 200 characters of at most FFh fit, but 130 units with one CJK character fit neither
// form.
bool FitsIdentifier(std::u16string_view name) {
  return name.size() <= kMaxWideIdentifier ||
         (name.size() <= kMaxNarrowIdentifier && FitsNarrow(name));
}

// A name set by PrepareUdfNames wins; otherwise a folder uses its long name and a file its initial
// name.
std::u16string_view NameOf(const TFileEntry& e) {
  if (!e.UdfName().empty()) return e.UdfName();
  return e.IsFolder() ? e.longName : e.InitialName();
}

// The first `limit` units of `text`, never splitting a surrogate pair.
std::u16string_view CutUnits(std::u16string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t n = limit;
  // A high surrogate as the last kept unit is dropped with its pair, so the result can be limit -
  // 1 units.
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return text.substr(0, n);
}

// `name` cut to 127 units with "~n" before its extension (n = 0: no tag).
std::u16string CutName(const std::u16string& name, bool folder, unsigned n) {
  std::u16string ext;
  size_t dot = folder ? std::u16string::npos : name.rfind(u'.');
  // Only a tail of at most 16 units counting the dot is kept as an extension; a longer one is cut
  // with the base. Folders never keep one.
  if (dot != std::u16string::npos && name.size() - dot <= 16) ext = name.substr(dot);
  std::u16string tag;
  if (n > 0) {
    std::string digits = "~" + std::to_string(n);
    tag.assign(digits.begin(), digits.end());
  }
  std::u16string_view base(name.data(), name.size() - ext.size());
  // Example: a 200-unit name ending ".txt" with n = 2 keeps 121 base units, then "~2" and ".txt",
  // for 127 in all. More digits in the tag leave fewer base units.
  return std::u16string(CutUnits(base, kMaxWideIdentifier - ext.size() - tag.size())) + tag + ext;
}

}  // namespace

// The result is 1 + 2 × size bytes, high byte first; empty text gives only the ID byte.
std::string CompressWide(std::u16string_view text) {
  std::string out;
  out.reserve(1 + 2 * text.size());
  out.push_back(16);
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c >> 8));
    out.push_back(static_cast<char>(c & 0xFF));
  }
  return out;
}

std::string IdentifierOf(const TFileEntry& e) {
  std::u16string_view name = NameOf(e);
  if (name.size() <= kMaxWideIdentifier) return CompressWide(name);
  if (name.size() <= kMaxNarrowIdentifier && FitsNarrow(name)) {
    std::string out;
    out.reserve(1 + name.size());
    out.push_back(8);
    for (char16_t c : name) out.push_back(static_cast<char>(c));
    return out;
  }
  // Only reached for names the layout did not prepare.
  return CompressWide(CutUnits(name, kMaxWideIdentifier));
}

void PrepareUdfNames(TImageBuilder& b) {
  for (TDirEntry* dir : b.dirsA) {
    bool anyLong = false;
    for (TFileEntry* e : dir->entries) {
      // Names cut by an earlier call are cleared first, so NameOf returns the full name again.
      if (e->names) e->names->udfName.clear();
      if (!FitsIdentifier(NameOf(*e))) anyLong = true;
    }
    if (!anyLong) continue;
    // Cut names must not meet a name of the folder: readers that ignore case
    // would show one file twice.
    std::unordered_set<std::u16string> seen;
    for (TFileEntry* e : dir->entries) {
      // Only names that stay as they are seed the set, in upper case so the comparison ignores
      // case.
      if (FitsIdentifier(NameOf(*e))) seen.insert(platform::UpperText(NameOf(*e)));
    }
    for (TFileEntry* e : dir->entries) {
      const std::u16string name(NameOf(*e));
      if (FitsIdentifier(name)) continue;
      // n = 0 tries the plain cut first, then ~1, ~2 and so on. Each accepted candidate joins the
      // set, so later cuts in the folder avoid it too.
      for (unsigned n = 0;; ++n) {
        std::u16string candidate = CutName(name, e->IsFolder(), n);
        if (seen.insert(platform::UpperText(candidate)).second) {
          e->Names().udfName = candidate;
          break;
        }
      }
    }
  }
}

std::string VolumeIdentifier(const TImageBuilder& b) {
  if (b.volumeId16.empty()) return {};
  // 15 units with compression ID 16 make 31 bytes, which a 32-byte dstring holds along with its
  // length byte.
  return CompressWide(CutUnits(b.volumeId16, 15));
}

}  // namespace qmk::engine::udf
