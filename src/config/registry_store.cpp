/*
 * Keeps string values in an INI file and caches nothing between calls: each read parses the whole
 * file, and each write parses it, replaces or inserts one entry and saves the full text back
 * through WriteFileAtomically. Key paths become section names once their leading backslashes are
 * stripped, and value names become entry names. Both are matched ignoring ASCII case.
 */
#include "config/registry_store.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "config/config_file.h"
#include "config/config_table.h"

namespace qmk::config {

namespace {

// One physical line of the file. A write re-emits `text` unchanged for every line it does not
// replace, so comments and foreign entries survive.
struct TIniLine {
  std::string section;  // empty for lines before the first section
  std::string name;     // empty for section headers and other lines
  std::string text;     // the line as it stands
};

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// Makes a value fit on one line, e.g. "50%" plus LF becomes "50%25%0A". Escaping "%" itself keeps
// a literal "%0A" in a value from reading back as a line break.
std::string Escape(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '%') out += "%25";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out.push_back(c);
  }
  return out;
}

std::string Unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      // Codes are compared after UpperAscii, so "%0a" decodes like "%0A". Any other code leaves
      // the "%" as an ordinary character.
      const std::string code = UpperAscii(value.substr(i + 1, 2));
      if (code == "25") { out.push_back('%'); i += 2; continue; }
      if (code == "0D") { out.push_back('\r'); i += 2; continue; }
      if (code == "0A") { out.push_back('\n'); i += 2; continue; }
    }
    out.push_back(value[i]);
  }
  return out;
}

// Splits at LF, dropping one trailing CR, and tags each line with its section. A line gets a name
// only inside a section, when it holds "=" and does not start with ";". Text ending in LF yields
// no extra empty line.
std::vector<TIniLine> ParseIni(const std::string& bytes) {
  std::vector<TIniLine> lines;
  std::string section;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    TIniLine line;
    line.text = bytes.substr(start, end - start);
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    const std::string t = Trim(line.text);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      section = Trim(std::string_view(t).substr(1, t.size() - 2));
      line.section = section;
    } else {
      line.section = section;
      const std::size_t eq = t.find('=');
      if (!section.empty() && eq != std::string::npos && t[0] != ';') line.name = Trim(std::string_view(t).substr(0, eq));
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// "\Software\Quillmark" and "Software\Quillmark" thus name the same section.
std::string NormaliseKey(std::string_view keyPath) {
  std::string key(keyPath);
  while (!key.empty() && key.front() == '\\') key.erase(key.begin());
  return key;
}

}  // namespace

// An empty XDG_CONFIG_HOME counts as unset. With no usable HOME either, the result is the relative
// "./.config/quillmark/registry.ini".
std::string DefaultRegistryPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.config";
  }
  return base + "/quillmark/registry.ini";
}

TRegistryStore::TRegistryStore(std::string filePath)
    : filePath_(filePath.empty() ? DefaultRegistryPath() : std::move(filePath)) {}

bool TRegistryStore::ReadString(std::string_view keyPath, std::string_view name, std::string& value) const {
  std::string bytes;
  // A missing or unreadable file gives false and leaves `value` untouched. The first matching line
  // wins.
  if (!ReadWholeFile(filePath_, bytes)) return false;
  const std::string key = NormaliseKey(keyPath);
  for (const auto& line : ParseIni(bytes)) {
    if (!line.name.empty() && EqualsIgnoringAsciiCase(line.section, key) && EqualsIgnoringAsciiCase(line.name, name)) {
      const std::size_t eq = line.text.find('=');
      // `name` is non-empty only for lines holding "=", so `eq` is a real position. The value is
      // everything after the first "=", trimmed, then unescaped.
      value = Unescape(Trim(std::string_view(line.text).substr(eq + 1)));
      return true;
    }
  }
  return false;
}

bool TRegistryStore::WriteString(std::string_view keyPath, std::string_view name, std::string_view value) {
  const std::string key = NormaliseKey(keyPath);
  // Names and key paths are the program's own; refuse ones that would break the file.
  if (key.empty() || name.empty() || key.find_first_of("[]\r\n") != std::string::npos ||
      std::string_view(name).find_first_of("=[]\r\n") != std::string_view::npos) {
    return false;
  }
  std::error_code ec;
  // A failure goes into `ec` and is not checked; the result rests on the final write.
  std::filesystem::create_directories(std::filesystem::path(filePath_).parent_path(), ec);
  std::string bytes;
  ReadWholeFile(filePath_, bytes);
  std::vector<TIniLine> lines = ParseIni(bytes);
  while (!lines.empty() && Trim(lines.back().text).empty()) lines.pop_back();
  const std::string entry = std::string(name) + "=" + Escape(value);
  bool done = false;
  // The last line seen in the key's section, header included. A new entry is inserted right after
  // it.
  int lastOfSection = -1;
  for (std::size_t i = 0; i < lines.size() && !done; ++i) {
    if (!EqualsIgnoringAsciiCase(lines[i].section, key)) continue;
    lastOfSection = static_cast<int>(i);
    if (!lines[i].name.empty() && EqualsIgnoringAsciiCase(lines[i].name, name)) {
      lines[i].text = entry;
      done = true;
    }
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i].text + "\n";
    if (!done && static_cast<int>(i) == lastOfSection) {
      out += entry + "\n";
      done = true;
    }
  }
  // Neither the entry nor the section exists, so both are appended, e.g. "[Software\Quillmark]"
  // then "QuillmarkPath=/opt/q".
  if (!done) out += "[" + key + "]\n" + entry + "\n";
  return WriteFileAtomically(filePath_, out);
}

bool WriteProgramPathValue(TRegistryStore& store, std::string_view programPath) {
  return store.WriteString(kRegistryKey, kRegistryValueProgramPath, programPath);
}

bool WriteCurrentLanguageValue(TRegistryStore& store, std::string_view languageFilePath) {
  return store.WriteString(kRegistryKey, kRegistryValueCurrentLanguage, languageFilePath);
}

}  // namespace qmk::config
