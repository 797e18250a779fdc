/*
 * Finds, lists and replaces language files in a folder without regard to the case of their names.
 * FileNames supplies the sorted entries that are not folders, and every lookup and the list are
 * built on it. stat decides both what is a folder and when two spellings name one file. A replace
 * first writes atomically and only then removes the other spellings of the same language.
 */
#include "localization/language_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "config/config_file.h"
#include "config/config_table.h"
#include "localization/language_tables.h"
#include "localization/text_escapes.h"

namespace qmk::localization {

namespace {

constexpr std::string_view kIniExtension = ".ini";

// Folders are never language files; anything else with the name is (a file
// that then cannot be read is an unreadable language file).
bool IsFolder(const std::string& path) {
  // A path that cannot be stat'ed counts as not a folder, so it stays among the files.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// On a folder that ignores case itself two spellings are one file.
bool SameFile(const std::string& a, const std::string& b) {
  // Both paths must stat and share device and inode, so a missing file never counts as the same.
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The entries of the folder that are not folders, by name, in byte order.
std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list.
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (!IsFolder(folder + name)) names.push_back(std::move(name));
    }
    ::closedir(dir);
  }
  // Byte order puts upper-case letters before lower-case ones, for example "GERMAN.ini" before
  // "german.ini".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::string> FindLanguageFiles(const std::string& folder, std::string_view name) {
  const std::string wanted = std::string(name) + std::string(kIniExtension);
  std::vector<std::string> found;
  for (const auto& file : FileNames(folder)) {
    // The whole name, extension included, is compared: wanted "GERMAN.ini" matches "german.INI".
    if (!EqualsIgnoringCase(file, wanted)) continue;
    if (file == wanted) {
      // The exact spelling goes to the front; the other spellings keep their byte order behind it.
      found.insert(found.begin(), folder + file);
    } else {
      found.push_back(folder + file);
    }
  }
  return found;
}

std::string FindLanguageFile(const std::string& folder, std::string_view name) {
  auto found = FindLanguageFiles(folder, name);
  return found.empty() ? std::string() : found.front();
}

bool LanguageNameOfFile(std::string_view fileName, std::string& name) {
  // A name of four characters or fewer, such as ".ini" itself, has no stem and is rejected.
  if (fileName.size() <= kIniExtension.size()) return false;
  const std::size_t stemSize = fileName.size() - kIniExtension.size();
  if (!EqualsIgnoringCase(fileName.substr(stemSize), kIniExtension)) return false;
  // For example, "italiano.Ini" has a stem of 8 characters and gives ITALIANO.
  name = config::UpperAscii(fileName.substr(0, stemSize));
  return true;
}

TLanguageList FillLanguageList(const std::string& folder, std::string_view currentLanguage) {
  TLanguageList list;
  std::string name;
  for (const auto& file : FileNames(folder)) {
    if (LanguageNameOfFile(file, name)) list.names.push_back(name);
  }
  // Sorted again after upper-casing, so the duplicates that different spellings of one language
  // produce become neighbours and unique removes them.
  std::sort(list.names.begin(), list.names.end());
  list.names.erase(std::unique(list.names.begin(), list.names.end()), list.names.end());
  if (!list.names.empty()) list.selected = 0;
  const std::string current = config::UpperAscii(currentLanguage);
  for (std::size_t i = 0; i < list.names.size(); ++i) {
    // Compared with the upper-cased current name; when nothing matches, the first entry stays
    // selected.
    if (list.names[i] == current) list.selected = static_cast<int>(i);
  }
  return list;
}

bool ReadLanguageFile(const std::string& path, std::string& bytes) {
  // An empty path, as given for a language without a file, is rejected before any read. A file
  // over the size limit fails even though it was read.
  return !path.empty() && config::ReadWholeFile(path, bytes) &&
         bytes.size() <= kMaxLanguageFileSize;
}

std::string NormalizeLanguageName(std::string_view typed) {
  return config::UpperAscii(TrimBlanks(typed));
}

bool IsAcceptableLanguageName(std::string_view name) {
  if (name.empty() || EqualsIgnoringCase(name, kEnglishLanguageName)) return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so names written in UTF-8 are accepted.
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

bool ReplaceLanguageFile(const std::string& folder, std::string_view name,
                         std::string_view extension, const std::string& bytes) {
  const std::string path = folder + std::string(name) + std::string(extension);
  // The other spellings are collected before the write, so they include the written path only if
  // that spelling already existed.
  const auto others = FindLanguageFiles(folder, name);
  if (!config::WriteFileAtomically(path, bytes)) return false;
  for (const auto& other : others) {
    // The written path is kept, as is any spelling that is the same file on a folder that ignores
    // case. Failed unlinks are ignored.
    if (other != path && !SameFile(other, path)) ::unlink(other.c_str());
  }
  return true;
}

}  // namespace qmk::localization
