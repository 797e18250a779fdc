/*
 * Turns M3U and ASX playlists into compilation items and adds lists of given paths. A playlist's
 * bytes are decoded according to its byte-order mark and split into entries: lines for M3U, REF
 * href values for ASX. Each entry is decoded from the code page, resolved against the playlist's
 * own folder into an absolute path, and passed to TCompilation::AddPath. AddPathList tries this
 * expansion first and otherwise adds the paths themselves. AddFailureText explains each path that
 * could not be added.
 */
#include "compilation/playlists.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>

#include "localization/language_text.h"
#include "platform/text_codec.h"

namespace qmk::compilation {

namespace {

// Only the first 16 MiB of a playlist are read; anything after that is ignored.
constexpr std::size_t kMaxPlaylistBytes = 16u << 20;

// Returns the upper-case extension including the dot, taken from the last component: "list.m3u"
// gives ".M3U", "a.tar.gz" gives ".GZ", and a name without a dot gives an empty string. Only ASCII
// letters are raised.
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

// Strips every byte up to and including space from both ends, which also removes the "\r" of CRLF
// lines and tabs.
std::string Trim(std::string_view line) {
  std::size_t begin = 0, end = line.size();
  while (begin < end && static_cast<unsigned char>(line[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(line[end - 1]) <= ' ') --end;
  return std::string(line.substr(begin, end - begin));
}

// Replaces non-overlapping matches from left to right by building a new string, so the inserted
// text is never searched again.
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
  // Example: entry "..\music\a.mp3" with folder "/home/u/lists" joins to
  // "/home/u/lists/../music/a.mp3" and gives "/home/u/music/a.mp3". A ".." at the root is dropped,
  // and empty parts from doubled or trailing slashes are skipped.
  for (char& ch : entry) {
    if (ch == '\\') ch = '/';
  }
  std::string joined = !entry.empty() && entry[0] == '/' ? entry : folder + "/" + entry;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The loop runs while start <= size so that the part after the last slash is also taken.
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

// Returns "/" for "/a.m3u", "." for a bare "a.m3u", and otherwise everything before the last
// slash.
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
  // A playlist in the current folder resolves to the current folder itself, not to "cwd/.".
  return folder == "." ? cwd : cwd + "/" + folder;
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  // Bytes are taken in pairs, so an odd trailing byte is dropped. The byte order decides which
  // byte of each pair is the high one.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
    auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
    text += static_cast<char16_t>(hi << 8 | lo);
  }
  return platform::Utf16ToUtf8(text);
}

// stat follows symbolic links, so a link to a regular file counts as a plain file.
bool IsPlainFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Any kind of file system object counts, including folders and devices.
bool NamesSomething(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool HasControlByte(const std::string& text) {
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    // Only bytes below 0x20 and 0x7F count; UTF-8 bytes at 0x80 and above pass.
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

bool IsSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f'; }

bool IsNameChar(char ch) {
  // Besides ASCII letters and digits, "_", "-", ":" and "." are accepted, so prefixed names such
  // as "a:ref" form a single name.
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
         ch == '-' || ch == ':' || ch == '.';
}

// ASCII-only comparison; non-ASCII bytes must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string DecodeEntities(std::string value) {
  ReplaceAll(value, "&lt;", "<");
  ReplaceAll(value, "&gt;", ">");
  ReplaceAll(value, "&quot;", "\"");
  ReplaceAll(value, "&apos;", "'");
  // "&amp;" is replaced last, so "&amp;lt;" becomes the literal "&lt;" and not "<".
  ReplaceAll(value, "&amp;", "&");
  return value;
}

// The href of every <REF> element of an ASX document, in order. ASX is
// markup: tag and attribute names in any case, elements anywhere on any line,
// attribute values in double quotes, single quotes or none. Comments are
// skipped; a tag cut off by the end of the text gives nothing.
std::vector<std::string> AsxReferences(std::string_view text) {
  std::vector<std::string> refs;
  std::size_t at = 0;
  while ((at = text.find('<', at)) != std::string_view::npos) {
    // Comments are skipped whole; a comment without "-->" ends the search, so no later REF is
    // found.
    if (text.substr(at, 4) == "<!--") {
      const std::size_t end = text.find("-->", at + 4);
      if (end == std::string_view::npos) break;
      at = end + 3;
      continue;
    }
    std::size_t pos = at + 1;
    const std::size_t nameStart = pos;
    while (pos < text.size() && IsNameChar(text[pos])) ++pos;
    // A tag whose name is not "ref" in any case is still parsed through its attributes, so the
    // scan resumes after its end.
    const bool isRef = EqualsIgnoringCase(text.substr(nameStart, pos - nameStart), "ref");
    // Attributes up to the end of the tag.
    std::optional<std::string> href;
    bool closed = false;
    while (pos < text.size()) {
      while (pos < text.size() && IsSpace(text[pos])) ++pos;
      if (pos >= text.size()) break;
      if (text[pos] == '>') {
        closed = true;
        ++pos;
        break;
      }
      // The loop stops at this "<" without consuming it and leaves closed false, so the open tag
      // yields nothing and the next tag is parsed from here.
      if (text[pos] == '<') break;  // a tag left open: the next one starts here
      if (!IsNameChar(text[pos])) {
        ++pos;  // "/" of an empty element, or stray bytes
        continue;
      }
      const std::size_t attrStart = pos;
      while (pos < text.size() && IsNameChar(text[pos])) ++pos;
      const std::string_view attr = text.substr(attrStart, pos - attrStart);
      while (pos < text.size() && IsSpace(text[pos])) ++pos;
      // An attribute without "=" is skipped; the loop continues with the next name.
      if (pos >= text.size() || text[pos] != '=') continue;  // an attribute without a value
      ++pos;
      while (pos < text.size() && IsSpace(text[pos])) ++pos;
      if (pos >= text.size()) break;
      std::string_view value;
      if (text[pos] == '"' || text[pos] == '\'') {
        const std::size_t close = text.find(text[pos], pos + 1);
        // No "<" inside a value: a value left unterminated ends its tag
        // there, and the next tag still counts.
        const std::size_t stray = text.find('<', pos + 1);
        // When a "<" comes before the closing quote (or there is no closing quote), the
        // unterminated value ends the tag at that "<".
        if (stray < close) {
          pos = stray;
          break;
        }
        if (close == std::string_view::npos) {
          pos = text.size();
          break;
        }
        value = text.substr(pos + 1, close - pos - 1);
        pos = close + 1;
      } else {
        const std::size_t valueStart = pos;
        // An unquoted value ends at whitespace, at ">" or at "/>", so <ref href=a.mp3/> gives
        // "a.mp3".
        while (pos < text.size() && !IsSpace(text[pos]) && text[pos] != '>' &&
               !(text[pos] == '/' && pos + 1 < text.size() && text[pos + 1] == '>'))
          ++pos;
        value = text.substr(valueStart, pos - valueStart);
      }
      // Only the first href of a REF tag counts; later ones are ignored.
      if (isRef && !href && EqualsIgnoringCase(attr, "href")) href = DecodeEntities(std::string(value));
    }
    // A REF is kept only when its tag reached ">" and its href is not empty; for example, <Ref
    // HREF = 'a.mp3' /> gives "a.mp3".
    if (isRef && closed && href && !href->empty()) refs.push_back(std::move(*href));
    // The next search starts where parsing stopped, which is always past the current "<".
    at = pos > at ? pos : at + 1;
  }
  return refs;
}

}  // namespace

// A UTF-8 mark is stripped, and UTF-16 in either byte order becomes UTF-8. Without a mark the
// bytes are returned as they are.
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
  if (asx) {
    for (std::string& entry : AsxReferences(text)) {
      entries.push_back(ExpandToFullPath(platform::DecodeCodePageText(entry), folder));
    }
    return entries;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    std::string trimmed = Trim(line);
    // Lines shorter than two characters and lines starting with "#", such as #EXTM3U or #EXTINF,
    // are skipped. For example, "  a.mp3\r" becomes "a.mp3".
    if (trimmed.size() < 2 || trimmed[0] == '#') continue;
    entries.push_back(ExpandToFullPath(platform::DecodeCodePageText(trimmed), folder));
  }
  return entries;
}

bool ExpandPlaylists(TCompilation& compilation, const std::vector<std::string>& paths,
                     std::vector<std::string>* failed) {
  // Returns false, adding nothing, unless every path ends in .ASX or .M3U. A playlist given
  // together with a song is therefore added as a plain file by the caller.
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
    // Only regular files are opened, so in stays closed for anything else and the path is reported
    // as failed.
    if (IsPlainFile(path)) in.open(path, std::ios::binary);
    if (!in.is_open() || !in) {  // an unreadable playlist stops the expansion here
      fail(path);
      // The first unreadable playlist is reported, and the playlists after it are not read. The
      // function still returns true, so the caller does not add the paths as plain files.
      break;
    }
    std::string text;
    text.resize(kMaxPlaylistBytes);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // gcount gives the number of bytes actually read, so a short file shrinks the buffer to its
    // real length.
    text.resize(static_cast<std::size_t>(in.gcount()));
    bool asx = UpperExtension(path) == ".ASX";
    for (const auto& entry : PlaylistEntries(text, asx, AbsoluteFolderOf(path))) {
      // An entry naming nothing would become an empty folder on the disc.
      if (HasControlByte(entry) || !NamesSomething(entry)) {
        fail(entry);
        continue;
      }
      // An entry that adds nothing is not a failure when the same path already sits at the top
      // level.
      if (!compilation.AddPath(entry) && !HasTopLevelPath(compilation, entry)) fail(entry);
    }
  }
  return true;
}

// Compares paths byte for byte and only among top-level items.
bool HasTopLevelPath(const TCompilation& compilation, const std::string& path) {
  for (const auto& child : compilation.Root().children) {
    if (child->item.Path == path) return true;
  }
  return false;
}

std::vector<std::string> AddPathList(TCompilation& compilation,
                                     const std::vector<std::string>& paths, bool expandPlaylists) {
  std::vector<std::string> failed;
  // When the expansion handled the paths, its failures are the whole answer, and the paths
  // themselves are not added again.
  if (expandPlaylists && ExpandPlaylists(compilation, paths, &failed)) return failed;
  auto add = [&](const std::string& path) {
    if (!compilation.AddPath(path) && !HasTopLevelPath(compilation, path)) failed.push_back(path);
  };
  // The first path is added last: for {a, b, c} the order is b, c, a.
  for (std::size_t i = 1; i < paths.size(); ++i) add(paths[i]);
  if (!paths.empty()) add(paths[0]);
  return failed;
}

std::string AddFailureText(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    // A regular file larger than kMaxFileSize gets text 11.84, naming the file.
    if (S_ISREG(st.st_mode) && st.st_size > kMaxFileSize)
      return localization::GetLanguageTextWithValues("11", "84", {"<#filename>=" + path});
    // A plain file or folder that could be read adds nothing only when its
    // name is already taken where it was to go.
    return localization::GetLanguageTextWithValues("11", "101", {"<#filename>=" + path});
  }
  // Anything that cannot be stat'ed, or is neither a regular file nor a folder, gets this fixed
  // English text.
  return "Error opening file \\" + path + "\\";
}

}  // namespace qmk::compilation
