/*
 * Renders the text of each tree column for a node and loads an item's file details the first time
 * they are needed. Dates are day counts since 30 Dec 1899, with the time of day as a fraction.
 * DateTimeFromLocal and LocalFromDateTime convert between that value and broken-down local time
 * with whole-day civil-calendar arithmetic, so no time zone enters the conversion itself.
 * ColumnText formats these dates, sizes and durations, and LoadDetails fills the fields that
 * ColumnText later reads.
 */
#include "compilation/item_texts.h"

#include <cmath>
#include <cstdio>

#include "localization/language_text.h"
#include "localization/renderings.h"
#include "platform/find_data.h"
#include "platform/text_codec.h"

namespace qmk::compilation {

namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1 Jan 1970 counted from 30 Dec 1899

}  // namespace

std::string ColumnCaption(int column) {
  return localization::GetLanguageText("6", std::to_string(column));
}

// Letters always appear in the order R H S A D, whatever the bit values: 0x31 gives "RAD", and 0
// gives an empty string.
std::string AttributeLetters(std::int32_t attributes) {
  std::string letters;
  if (attributes & 0x01) letters += 'R';
  if (attributes & 0x02) letters += 'H';
  if (attributes & 0x04) letters += 'S';
  if (attributes & 0x20) letters += 'A';
  if (attributes & 0x10) letters += 'D';
  return letters;
}

double DateTimeFromLocal(const std::tm& local) {
  // Days from the civil date, independent of the time zone.
  int y = local.tm_year + 1900, m = local.tm_mon + 1, d = local.tm_mday;
  // Counting years from March puts 29 February at the end of the year. Trace for 1 Jan 1970: y
  // becomes 1969, era 4, yoe 369, doy 306 and doe 135080. Then era*146097 + doe - 719468 is 0, so
  // the result is exactly kUnixEpochDays, 25569.
  y -= m <= 2;
  int era = (y >= 0 ? y : y - 399) / 400;
  int yoe = y - era * 400;
  int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  double days = era * 146097.0 + doe - 719468.0 + kUnixEpochDays;
  return days + (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) / 86400.0;
}

std::tm LocalFromDateTime(double dateTime) {
  std::tm t{};
  // Non-finite or out-of-range input returns the zero-initialised tm unchanged instead of a
  // converted date.
  if (!std::isfinite(dateTime) || dateTime < -657434.0 || dateTime > 2958466.0) return t;
  // Round to the nearest second, as a date-time value is not exact.
  long long totalSeconds = std::llround((dateTime - kUnixEpochDays) * 86400.0);
  // Floor division moves times before the Unix epoch onto the previous day: -1 second gives days
  // -1 and secs 86399, which is 23:59:59.
  long long days = totalSeconds >= 0 ? totalSeconds / 86400 : -((-totalSeconds + 86399) / 86400);
  long long secs = totalSeconds - days * 86400;
  // This is the inverse of DateTimeFromLocal's day count, again with March-based years. The m <= 2
  // term moves January and February into the following civil year.
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  long long y = yoe + era * 400 + (m <= 2);
  t.tm_year = static_cast<int>(y - 1900);
  t.tm_mon = static_cast<int>(m - 1);
  t.tm_mday = static_cast<int>(d);
  t.tm_hour = static_cast<int>(secs / 3600);
  t.tm_min = static_cast<int>(secs / 60 % 60);
  t.tm_sec = static_cast<int>(secs % 60);
  return t;
}

double DosDateTimeFromUnix(std::int64_t unixSeconds) {
  std::time_t time = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&time, &local);
  // localtime_r applies the process's time zone here; odd seconds are rounded down, so 37 becomes
  // 36.
  local.tm_sec -= local.tm_sec % 2;  // DOS times count in two-second steps
  return DateTimeFromLocal(local);
}

double CurrentDateTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DateTimeFromLocal(local);
}

std::string FormatModified(double dateTime) {
  std::tm t = LocalFromDateTime(dateTime);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1,
                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return buffer;
}

std::string DurationText(double seconds) {
  auto parts = localization::SplitDuration(seconds);
  // The three numbers are joined without padding: parts 3, 5 and 7 give "3.5.7".
  return std::to_string(parts.minutes) + "." + std::to_string(parts.seconds) + "." +
         std::to_string(parts.milliSeconds);
}

std::string ColumnText(const TQueueNode& node, int column, bool showFolderSizes) {
  const QueueItem& item = node.item;
  switch (column) {
    case kColumnName:
      return platform::Utf16ToUtf8(item.Name);
    case kColumnPath:
      // A folder with no source path shows language text 4.3 instead of a path.
      if (item.IsFolder && item.Path.empty()) return localization::GetLanguageText("4", "3");
      return item.Path;
    case kColumnSize: {
      if (item.IsFolder) {
        if (!showFolderSizes) return {};
        // A folder's size is summed over its whole subtree on every call, and a negative total
        // shows as zero.
        auto total = TotalsBelow(node).bytes;
        return localization::RenderSize(static_cast<std::uint64_t>(total < 0 ? 0 : total),
                                        localization::DefaultNumberFormat())
            .automatic;
      }
      std::string text =
          localization::RenderSize(static_cast<std::uint64_t>(item.Size < 0 ? 0 : item.Size),
                                   localization::DefaultNumberFormat())
              .automatic;
      // For audio files, " - " and the duration text are appended after the size.
      if (item.IsAudio) text += " - " + DurationText(item.Duration);
      return text;
    }
    case kColumnType:
      return item.TypeName;
    case kColumnModified:
      return FormatModified(item.Modified);
    case kColumnAttributes:
      return AttributeLetters(item.Attributes);
    default:
      return {};
  }
}

bool LoadDetails(QueueItem& item, const TTypeNameSource& typeName) {
  // Details are read only once; the flag stops later calls from touching the file system. When the
  // source is missing, the item is left unchanged.
  if (item.DetailsLoaded) return true;
  auto found = platform::FindFile(item.Path);
  if (!found) return false;
  item.Attributes = static_cast<std::int32_t>(found->attributes);
  item.Modified = DosDateTimeFromUnix(platform::FileTimeToUnix(found->lastWriteTime));
  bool isFolder = found->IsDirectory();
  // Without a type-name source, the words Folder or File are used; any type text is cut to 80
  // bytes.
  std::string type =
      typeName ? typeName(item.Path, isFolder) : std::string(isFolder ? "Folder" : "File");
  if (type.size() > 80) type.resize(80);
  item.TypeName = type;
  item.DetailsLoaded = 1;
  return true;
}

}  // namespace qmk::compilation
