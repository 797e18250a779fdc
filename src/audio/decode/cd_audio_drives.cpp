/*
 * Recognises and splits the paths under which CD tracks appear, working on the path string alone.
 * The extension test is a case-insensitive suffix match, and the parser then takes the drive
 * letter from the front and two digits from the file name.
 */
#include "audio/decode/cd_audio_drives.h"

#include <cctype>

namespace qmk::audio {

namespace {

std::string FileNameOf(const std::string& path) {
  // Both separators count, so "E:/Track05.cda" and "E:\Track05.cda" give the same name; a path
  // with neither separator is its own name.
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const unsigned char a = static_cast<unsigned char>(text[text.size() - suffix.size() + i]);
    if (std::tolower(a) != std::tolower(static_cast<unsigned char>(suffix[i]))) return false;
  }
  return true;
}

}  // namespace

bool IsCdTrackPath(const std::string& path) { return EndsWithNoCase(path, ".cda"); }

bool ParseCdTrackPath(const std::string& path, TCdTrackRef& ref) {
  ref = TCdTrackRef{};
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) {
    return false;
  }
  if (!IsCdTrackPath(path)) return false;
  const std::string name = FileNameOf(path);
  // Seven characters reach the digits at indexes 5 and 6: for "Track05.cda" they are '0' and '5',
  // giving 0 * 10 + 5 = 5. "Track00.cda" gives 0 and is refused.
  if (name.size() < 7) return false;
  const unsigned char tens = static_cast<unsigned char>(name[5]);
  const unsigned char ones = static_cast<unsigned char>(name[6]);
  if (!std::isdigit(tens) || !std::isdigit(ones)) return false;
  const int number = (tens - '0') * 10 + (ones - '0');
  if (number < 1) return false;
  ref.driveLetter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  ref.trackNumber = number;
  return true;
}

}  // namespace qmk::audio
