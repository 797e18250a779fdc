#include "engine/iso/iso_names.h"

#include <unordered_map>
#include <unordered_set>

#include "platform/case_fold.h"
#include "platform/text_codec.h"

namespace qmk::engine::iso {

namespace {

// Short names fit a 16-byte field with its terminator; folder short names 13.
constexpr size_t kFileShortLimit = 15;
constexpr size_t kFolderShortLimit = 13;

template <typename Str>
Str NumberedName(const Str& name, unsigned n, size_t limit, bool keepDot) {
  // Splits at the last "." of a file so that its extension stays.
  size_t dot = keepDot ? name.rfind(typename Str::value_type('.')) : Str::npos;
  Str base = dot == Str::npos ? name : name.substr(0, dot);
  Str ext = dot == Str::npos ? Str() : name.substr(dot);
  std::string tag = "~" + std::to_string(n);
  Str suffix(tag.begin(), tag.end());
  size_t room = limit > ext.size() + suffix.size() ? limit - ext.size() - suffix.size() : 0;
  // Keep the name no longer than it was where possible.
  size_t wanted = name.size() > ext.size() + suffix.size() ? name.size() - ext.size() - suffix.size() : 1;
  size_t keep = std::min({base.size(), room, std::max<size_t>(wanted, 1)});
  return base.substr(0, keep) + suffix + ext;
}

bool IsDCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string PrimaryShortName(std::string_view shortName, bool folder) {
  std::string name = UpperAsciiBytes(std::string(shortName));
  // A file keeps one separator dot, the last; a folder none.
  const size_t dot = folder ? std::string::npos : name.rfind('.');
  for (size_t i = 0; i < name.size(); ++i) {
    if (i != dot && !IsDCharacter(name[i])) name[i] = '_';
  }
  return name;
}

std::string PrimaryVolumeId(const std::string& volumeId8) {
  constexpr std::string_view kACharacters = " !\"%&'()*+,-./:;<=>?_";
  std::string id = UpperAsciiBytes(volumeId8.substr(0, 32));
  for (char& c : id) {
    if (!IsDCharacter(c) && kACharacters.find(c) == std::string_view::npos) c = '_';
  }
  id.resize(32, ' ');
  return id;
}

std::string UpperAsciiBytes(std::string s) {
  for (auto& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

std::string PrimaryName(const TImageBuilder& b, const TFileEntry& e) {
  if (b.iso1999) {
    return e.Iso1999Name().empty() ? platform::Utf16ToCp1252(e.longName) : e.Iso1999Name();
  }
  return UpperAsciiBytes(e.shortName.str());
}

std::u16string_view JolietName(const TFileEntry& e) {
  return e.JolietName().empty() ? e.longName : std::u16string_view(e.JolietName());
}

std::string PrimaryFolderName(const TImageBuilder& b, const TDirEntry& d) {
  // A folder moved to the Rock Ridge relocation folder has a name of its own there.
  if (!d.relocatedName.empty()) return d.relocatedName;
  if (b.iso1999) {
    if (d.entry && !d.entry->Iso1999Name().empty()) return d.entry->Iso1999Name();
    return platform::Utf16ToCp1252(d.longName);
  }
  return UpperAsciiBytes(d.shortName);
}

uint32_t ExtentCount(const TFileEntry& e) {
  if (e.IsFolder() || e.size <= kMaxExtentBytes) return 1;
  return static_cast<uint32_t>((e.size + kMaxExtentBytes - 1) / kMaxExtentBytes);
}

namespace {

// Primary tree: the first of equal names keeps it; later ones get "~n".
void MakePrimaryNamesUnique(TDirEntry& dir) {
  std::unordered_set<std::string> seen;
  seen.reserve(dir.entries.size() * 2);
  // Numbering goes on where the last collision of the same name stopped, so
  // a folder full of names with one 12-character prefix stays linear.
  std::unordered_map<std::string, unsigned> next;
  for (TFileEntry* e : dir.entries) {
    const bool folder = e->IsFolder();
    // Only d-characters are allowed in the primary tree: spaces, newlines and
    // 8-bit bytes of the short name become "_".
    std::string name = PrimaryShortName(e->shortName, folder);
    if (folder && e->directory) e->directory->shortName = name;
    e->shortName = name;
    if (seen.insert(name).second) continue;
    const size_t limit = folder ? kFolderShortLimit : kFileShortLimit;
    for (unsigned& n = ++next[name];; ++n) {
      std::string candidate = NumberedName(name, n, limit, !folder);
      if (seen.insert(candidate).second) {
        e->shortName = candidate;
        if (folder && e->directory) e->directory->shortName = candidate;
        break;
      }
    }
  }
}

// ISO 9660:1999 tree: long names in 8 bits can meet where characters had no
// 8-bit form.
void Make1999NamesUnique(TDirEntry& dir) {
  std::unordered_set<std::string> seen;
  std::unordered_map<std::string, unsigned> next;
  for (TFileEntry* e : dir.entries) {
    std::string name = platform::Utf16ToCp1252(e->longName);
    if (seen.insert(name).second) continue;
    for (unsigned& n = ++next[name];; ++n) {
      std::string candidate = NumberedName(name, n, kMaxLongName, !e->IsFolder());
      if (seen.insert(candidate).second) {
        e->Names().iso1999Name = candidate;
        break;
      }
    }
  }
}

// Characters a Joliet name may not hold: readers take ";" for the version
// separator, and the rest are refused by the systems that read Joliet.
bool JolietForbidden(char16_t c) {
  return c < 0x20 || c == u'*' || c == u'/' || c == u':' || c == u';' || c == u'?' || c == u'\\' ||
         c == u'"' || c == u'<' || c == u'>' || c == u'|';
}

bool NeedsJolietName(std::u16string_view name) {
  if (name.size() > kMaxJolietName) return true;
  for (char16_t c : name) {
    if (JolietForbidden(c)) return true;
  }
  return false;
}

// Joliet tree: forbidden characters become "_", names over 110 characters
// are cut, keeping the extension, and the result is made unique among the
// folder's names.
void FitJolietNames(TDirEntry& dir) {
  std::unordered_set<std::u16string> seen;
  std::unordered_map<std::u16string, unsigned> next;
  for (TFileEntry* e : dir.entries) {
    if (!NeedsJolietName(e->longName)) seen.insert(platform::UpperText(e->longName));
  }
  for (TFileEntry* e : dir.entries) {
    if (!NeedsJolietName(e->longName)) continue;
    std::u16string name(e->longName);
    for (char16_t& c : name) {
      if (JolietForbidden(c)) c = u'_';
    }
    std::u16string ext;
    size_t dot = e->IsFolder() ? std::u16string::npos : name.rfind(u'.');
    if (dot != std::u16string::npos && name.size() - dot <= 16) ext = name.substr(dot);
    std::u16string cut =
        name.size() <= kMaxJolietName ? name : name.substr(0, kMaxJolietName - ext.size()) + ext;
    if (seen.insert(platform::UpperText(cut)).second) {
      e->Names().jolietName = cut;
      continue;
    }
    for (unsigned& n = ++next[cut];; ++n) {
      std::u16string candidate = NumberedName(cut, n, kMaxJolietName, !ext.empty());
      if (seen.insert(platform::UpperText(candidate)).second) {
        e->Names().jolietName = candidate;
        break;
      }
    }
  }
}

}  // namespace

void PrepareNames(TImageBuilder& b) {
  for (TDirEntry* dir : b.dirsA) {
    bool anyJolietFix = false;
    for (TFileEntry* e : dir->entries) {
      if (e->names) {
        e->names->iso1999Name.clear();
        e->names->jolietName.clear();
      }
      anyJolietFix = anyJolietFix || (b.joliet && NeedsJolietName(e->longName));
    }
    MakePrimaryNamesUnique(*dir);
    if (b.iso1999) Make1999NamesUnique(*dir);
    if (anyJolietFix) FitJolietNames(*dir);
  }
}

}  // namespace qmk::engine::iso
