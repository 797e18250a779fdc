// Sizes and durations as the texts show them: the five size placeholders
// (<#SizeByte> ... <#SizeAuto>) and the five duration placeholders
// (<#TotalMinutes> ... <#MSeconds>). The locale's separators are passed in so
// the Qt side can hand over QLocale's and tests can fix them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmk::localization {

struct TNumberFormat {
  std::string thousandsSeparator = ",";
  std::string decimalSeparator = ".";
};

// The separators used by the overloads without a format. Starts as "," and
// "."; the program sets the user's locale once at start-up.
void SetDefaultNumberFormat(const TNumberFormat& format);
TNumberFormat DefaultNumberFormat();

// An integer with thousands separators ("1,234,567").
std::string FormatThousands(std::int64_t value, const TNumberFormat& format);
// A real number with thousands separators and `decimals` decimals.
std::string FormatFixed(double value, int decimals, const TNumberFormat& format);

// Blocks of 2048 bytes in MByte with two decimals and the word after a
// blank ("4,482.63 MByte"): the disc figures of the disc windows and of the
// command-line tool, so both show the same number for the same disc.
std::string BlocksInMegabytes(std::uint64_t blocks, const TNumberFormat& format);

struct TSizeTexts {
  std::string bytes;      // "1,234,567 bytes"
  std::string kiloBytes;  // byte count / 1024 rounded up: "1,206 KB"
  std::string megaBytes;  // kilobytes / 1024, two decimals: "1.18 MB"
  std::string gigaBytes;  // kilobytes / 1024 / 1024, two decimals: "0.00 GB"
  std::string automatic;  // the largest unit that keeps the number above 1024 (KB, MB or GB)
};
TSizeTexts RenderSize(std::uint64_t byteCount, const TNumberFormat& format);

// "<#SizeByte>=...", "<#SizeKB>=...", "<#SizeMB>=...", "<#SizeGB>=...",
// "<#SizeAuto>=..." for GetLanguageTextWithValues.
std::vector<std::string> SizeValues(std::uint64_t byteCount, const TNumberFormat& format);
std::vector<std::string> SizeValues(std::uint64_t byteCount);

struct TDurationParts {
  std::int64_t totalMinutes = 0;  // seconds / 60, rounded half to even
  std::int64_t totalSeconds = 0;  // seconds, rounded half to even
  std::int64_t minutes = 0;       // whole minutes (truncated)
  std::int64_t seconds = 0;       // whole seconds after the whole minutes (truncated)
  std::int64_t milliSeconds = 0;  // fraction of a second * 1000, rounded half to even
};
TDurationParts SplitDuration(double seconds);

// "<#TotalMinutes>=...", "<#TotalSeconds>=...", "<#Minutes>=...",
// "<#Seconds>=...", "<#MSeconds>=..." for GetLanguageTextWithValues.
std::vector<std::string> DurationValues(double seconds);

// Round half to even (banker's rounding), as every duration rendering rounds.
std::int64_t RoundHalfEven(double value);

}  // namespace qmk::localization
