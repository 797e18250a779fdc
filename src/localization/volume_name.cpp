/*
 * Fills a volume-name template by case-insensitive text replacement: first the increment and the
 * bulk-add counters, then date and time tags built from a broken-down local time. The second
 * overload gathers these values from the settings and the clock and hands them to the first, which
 * does all the replacing.
 */
#include "localization/volume_name.h"

#include <cstdio>

#include "localization/text_escapes.h"

namespace qmk::localization {

namespace {

std::string Padded(int value, int width) {
  char buffer[16];
  // %0*d pads with zeros to `width` digits, so 7 at width 2 gives "07"; longer numbers are not
  // cut.
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

int Clamp(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

}  // namespace

std::string ExpandVolumeName(std::string_view pattern, const TVolumeNameValues& values) {
  std::string out = ReplaceIgnoringCase(pattern, "<#increment>", std::to_string(values.increment));
  out = ReplaceIgnoringCase(out, "<#files>", std::to_string(values.filesAdded));
  out = ReplaceIgnoringCase(out, "<#directories>", std::to_string(values.foldersAdded));

  const std::tm& t = values.now;
  // Clamping keeps a std::tm with out-of-range fields from indexing past the day and month name
  // arrays.
  const int weekday = Clamp(t.tm_wday, 0, 6);
  const int month = Clamp(t.tm_mon, 0, 11);
  // tm_year counts from 1900. The two-digit year adds 100 before the second modulo so a negative
  // remainder still lands in 0..99: 2024 gives "24".
  const int year = t.tm_year + 1900;
  const std::pair<const char*, std::string> tags[] = {
      {"<#d>", std::to_string(t.tm_mday)},
      {"<#dd>", Padded(t.tm_mday, 2)},
      {"<#ddd>", values.names.shortDays[weekday]},
      {"<#dddd>", values.names.longDays[weekday]},
      {"<#m>", std::to_string(month + 1)},
      {"<#mm>", Padded(month + 1, 2)},
      {"<#mmm>", values.names.shortMonths[month]},
      {"<#mmmm>", values.names.longMonths[month]},
      {"<#yy>", Padded(((year % 100) + 100) % 100, 2)},
      {"<#yyyy>", Padded(year, 4)},
      {"<#h>", std::to_string(t.tm_hour)},
      {"<#hh>", Padded(t.tm_hour, 2)},
      {"<#n>", std::to_string(t.tm_min)},
      {"<#nn>", Padded(t.tm_min, 2)},
      {"<#s>", std::to_string(t.tm_sec)},
      {"<#ss>", Padded(t.tm_sec, 2)},
  };
  for (const auto& [tag, text] : tags) out = ReplaceIgnoringCase(out, tag, text);
  return out;
}

std::string ExpandVolumeName(std::string_view pattern, TVolumeKind kind, const config::TSettings& settings,
                             long long filesAdded, long long foldersAdded) {
  TVolumeNameValues values;
  values.increment = settings.Int(kind == TVolumeKind::Data ? "1.14" : "1.29");
  values.filesAdded = filesAdded;
  values.foldersAdded = foldersAdded;
  const std::time_t now = std::time(nullptr);
  // localtime_r fills the caller's own std::tm rather than a shared static one.
  localtime_r(&now, &values.now);
  return ExpandVolumeName(pattern, values);
}

}  // namespace qmk::localization
