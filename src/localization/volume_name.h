// Volume names and audio disc titles from a template: "<#increment>", the
// counters of the last bulk add and the date and time tags.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "config/settings.h"

namespace qmk::localization {

enum class TVolumeKind { Data, Audio };

struct TDateNames {
  std::string shortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::string longDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  std::string shortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string longMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                "July",    "August",   "September", "October", "November", "December"};
};

struct TVolumeNameValues {
  long long increment = 1;   // "1.14" for data discs, "1.29" for audio discs
  long long filesAdded = 0;  // counters of the most recent bulk add
  long long foldersAdded = 0;
  std::tm now{};             // local time
  TDateNames names;          // the locale's day and month names
};

// Replaces, ignoring case and in this order: <#increment>, <#files>,
// <#directories>, then <#d> <#dd> <#ddd> <#dddd> <#m> <#mm> <#mmm> <#mmmm>
// <#yy> <#yyyy> <#h> <#hh> <#n> <#nn> <#s> <#ss> (d day, m month, y year,
// h hour, n minute, s second; doubled letters pad to two digits; ddd/dddd and
// mmm/mmmm are short and long names).
std::string ExpandVolumeName(std::string_view pattern, const TVolumeNameValues& values);

// The same with the increment of `kind` taken from the settings and the
// current local time.
std::string ExpandVolumeName(std::string_view pattern, TVolumeKind kind, const config::TSettings& settings,
                             long long filesAdded, long long foldersAdded);

}  // namespace qmk::localization
