#include "compilation/playlists.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text_codec.h"

namespace qmk::compilation {

namespace {

constexpr std::size_t kMaxPlaylistBytes = 16u << 20;

std::string UpperExtension(const std::string& path) {
  std::string name = LastPathComponent(path);
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot);
  for (char& ch : ext) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return ext;
}

std::string Trim(std::string_view line) {
  std::size_t begin = 0, end = line.size();
  while (begin < end && static_cast<unsigned char>(line[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(line[end - 1]) <= ' ') --end;
  return std::string(line.substr(begin, end - begin));
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, start)) {
    out.append(text, start, pos - start);
    out.append(to);
    start = pos + from.size();
  }
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

// A full path without "." and ".." steps. Playlists written elsewhere may use
// backslashes; those become folder separators.
std::string ExpandToFullPath(std::string entry, const std::string& folder) {
  for (char& ch : entry) {
    if (ch == '\\') ch = '/';
  }
  std::string joined = !entry.empty() && entry[0] == '/' ? entry : folder + "/" + entry;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    std::string part = joined.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string full;
  for (const auto& p : parts) full += "/" + p;
  return full.empty() ? "/" : full;
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string AbsoluteFolderOf(const std::string& path) {
  std::string folder = FolderOf(path);
  if (!folder.empty() && folder[0] == '/') return folder;
  // A relative playlist path is relative to the process's folder.
  std::error_code error;
  std::string cwd = std::filesystem::current_path(error).string();
  return folder == "." ? cwd : cwd + "/" + folder;
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
    auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
    text += static_cast<char16_t>(hi << 8 | lo);
  }
  return platform::Utf16ToUtf8(text);
}

bool IsPlainFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool NamesSomething(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool HasControlByte(const std::string& text) {
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::string PlaylistText(std::string_view bytes) {
  auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  if (starts("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (starts("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
  if (starts("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
  return std::string(bytes);
}

std::vector<std::string> PlaylistEntries(std::string_view bytes, bool asx,
                                         const std::string& folder) {
  const std::string decoded = PlaylistText(bytes);
  const std::string_view text = decoded;
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!asx) {
      std::string trimmed = Trim(line);
      if (trimmed.size() < 2 || trimmed[0] == '#') continue;
      entries.push_back(ExpandToFullPath(platform::DecodeCodePageText(trimmed), folder));
      continue;
    }
    std::size_t ref = line.find("<REF href=");
    if (ref == std::string_view::npos) continue;
    std::string_view rest = line.substr(ref + 10);
    // The text starts after the opening quote and runs to the next double
    // quote, or single quote when there is none.
    if (rest.empty()) continue;
    std::string_view value = rest.substr(1);
    std::size_t close = value.find('"');
    if (close == std::string_view::npos) close = value.find('\'');
    if (close == std::string_view::npos) continue;
    std::string entry(value.substr(0, close));
    ReplaceAll(entry, "&lt;", "<");
    ReplaceAll(entry, "&gt;", ">");
    ReplaceAll(entry, "&quot;", "\"");
    ReplaceAll(entry, "&apos;", "'");
    ReplaceAll(entry, "&amp;", "&");
    entries.push_back(ExpandToFullPath(platform::DecodeCodePageText(entry), folder));
  }
  return entries;
}

bool ExpandPlaylists(TCompilation& compilation, const std::vector<std::string>& paths,
                     std::vector<std::string>* failed) {
  if (paths.empty()) return false;
  for (const auto& path : paths) {
    std::string ext = UpperExtension(path);
    if (ext != ".ASX" && ext != ".M3U") return false;
  }
  auto fail = [failed](const std::string& path) {
    if (failed) failed->push_back(path);
  };
  for (const auto& path : paths) {
    // A pipe named like a playlist would block the open or the read forever.
    std::ifstream in;
    if (IsPlainFile(path)) in.open(path, std::ios::binary);
    if (!in.is_open() || !in) {  // an unreadable playlist stops the expansion here
      fail(path);
      break;
    }
    std::string text;
    text.resize(kMaxPlaylistBytes);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    bool asx = UpperExtension(path) == ".ASX";
    for (const auto& entry : PlaylistEntries(text, asx, AbsoluteFolderOf(path))) {
      // An entry naming nothing would become an empty folder on the disc.
      if (HasControlByte(entry) || !NamesSomething(entry)) {
        fail(entry);
        continue;
      }
      if (!compilation.AddPath(entry) && !HasTopLevelPath(compilation, entry)) fail(entry);
    }
  }
  return true;
}

bool HasTopLevelPath(const TCompilation& compilation, const std::string& path) {
  for (const auto& child : compilation.Root().children) {
    if (child->item.Path == path) return true;
  }
  return false;
}

std::vector<std::string> AddPathList(TCompilation& compilation,
                                     const std::vector<std::string>& paths, bool expandPlaylists) {
  std::vector<std::string> failed;
  if (expandPlaylists && ExpandPlaylists(compilation, paths, &failed)) return failed;
  auto add = [&](const std::string& path) {
    if (!compilation.AddPath(path) && !HasTopLevelPath(compilation, path)) failed.push_back(path);
  };
  for (std::size_t i = 1; i < paths.size(); ++i) add(paths[i]);
  if (!paths.empty()) add(paths[0]);
  return failed;
}

}  // namespace qmk::compilation
