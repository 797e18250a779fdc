/*
 * Renders sizes and durations into the texts that fill language placeholders. The default
 * separators live in one mutex-guarded static, so any thread may read or replace them. The
 * formatting functions take a TNumberFormat and share GroupDigits. RenderSize and SplitDuration
 * feed the name=value lists that SizeValues and DurationValues build for
 * GetLanguageTextWithValues.
 */
#include "localization/renderings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace qmk::localization {

namespace {

std::mutex& FormatMutex() {
  static std::mutex m;
  return m;
}

TNumberFormat& StoredFormat() {
  static TNumberFormat format;
  return format;
}

// Inserts thousands separators into a run of digits.
std::string GroupDigits(const std::string& digits, const std::string& separator) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A separator goes before each digit that starts a group of three counted from the right: for
    // "1234567" that is before positions 1 and 4, giving "1,234,567".
    if (i > 0 && (n - i) % 3 == 0) out += separator;
    out.push_back(digits[i]);
  }
  return out;
}

std::string Pair(const char* name, const std::string& value) { return std::string(name) + "=" + value; }

}  // namespace

void SetDefaultNumberFormat(const TNumberFormat& format) {
  std::lock_guard<std::mutex> lock(FormatMutex());
  StoredFormat() = format;
}

TNumberFormat DefaultNumberFormat() {
  std::lock_guard<std::mutex> lock(FormatMutex());
  return StoredFormat();
}

std::string FormatThousands(std::int64_t value, const TNumberFormat& format) {
  const bool negative = value < 0;
  // The magnitude of INT64_MIN does not fit; go through unsigned.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return (negative ? "-" : "") + GroupDigits(std::to_string(magnitude), format.thousandsSeparator);
}

std::string FormatFixed(double value, int decimals, const TNumberFormat& format) {
  // NaN and infinities render as a plain "0" without decimals.
  if (!std::isfinite(value)) return "0";
  // Rounded half away from zero on the decimal value, so 4482.625 shows as
  // 4482.63 (printf would round the binary value to even).
  const int places = std::clamp(decimals, 0, 9);
  const double scale = std::pow(10.0, places);
  const double scaled = std::round(value * scale);
  char buffer[512];
  // The 512-byte buffer holds the largest finite double printed with up to nine decimals.
  std::snprintf(buffer, sizeof buffer, "%.*f", places, scaled / scale);
  std::string text = buffer;
  std::string sign;
  // The sign is split off so it is not grouped as a digit: -1234.5 with two decimals gives "-"
  // plus "1,234" and ".50".
  if (!text.empty() && text[0] == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  const std::size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  std::string out = sign + GroupDigits(whole, format.thousandsSeparator);
  if (dot != std::string::npos) out += format.decimalSeparator + text.substr(dot + 1);
  return out;
}

std::string BlocksInMegabytes(std::uint64_t blocks, const TNumberFormat& format) {
  // Blocks times 2048 over 1048576 bytes: 2295104 blocks are 4482.625, shown as "4,482.63 MByte".
  return FormatFixed(static_cast<double>(blocks) * 2048.0 / 1048576.0, 2, format) + " MByte";
}

TSizeTexts RenderSize(std::uint64_t byteCount, const TNumberFormat& format) {
  // Rounded up: 1 byte and 1024 bytes are both 1 KB, 1025 bytes is 2 KB; the megabyte and gigabyte
  // texts derive from this rounded count.
  const std::uint64_t kiloBytes = byteCount / 1024 + (byteCount % 1024 != 0 ? 1 : 0);
  TSizeTexts t;
  t.bytes = FormatThousands(static_cast<std::int64_t>(byteCount), format) + " bytes";
  t.kiloBytes = FormatThousands(static_cast<std::int64_t>(kiloBytes), format) + " KB";
  t.megaBytes = FormatFixed(static_cast<double>(kiloBytes) / 1024.0, 2, format) + " MB";
  t.gigaBytes = FormatFixed(static_cast<double>(kiloBytes) / 1024.0 / 1024.0, 2, format) + " GB";
  double value = static_cast<double>(kiloBytes);
  int unit = 0;
  // Divides by 1024 only while the value is above 1024, at most twice: 1500 KB gives "1.46 MB",
  // while exactly 1024 KB stays "1,024 KB".
  while (value > 1024.0 && unit < 2) {
    value /= 1024.0;
    ++unit;
  }
  static const char* const kUnits[] = {" KB", " MB", " GB"};
  t.automatic = unit == 0 ? FormatThousands(static_cast<std::int64_t>(kiloBytes), format) + kUnits[0]
                          : FormatFixed(value, 2, format) + kUnits[unit];
  return t;
}

std::vector<std::string> SizeValues(std::uint64_t byteCount, const TNumberFormat& format) {
  const TSizeTexts t = RenderSize(byteCount, format);
  return {Pair("<#SizeByte>", t.bytes), Pair("<#SizeKB>", t.kiloBytes), Pair("<#SizeMB>", t.megaBytes),
          Pair("<#SizeGB>", t.gigaBytes), Pair("<#SizeAuto>", t.automatic)};
}

std::vector<std::string> SizeValues(std::uint64_t byteCount) { return SizeValues(byteCount, DefaultNumberFormat()); }

std::int64_t RoundHalfEven(double value) {
  // Beyond this a double has no fraction left and the cast would overflow.
  if (!std::isfinite(value) || std::fabs(value) > 9.0e18) return 0;
  const double floorValue = std::floor(value);
  const double diff = value - floorValue;
  double result;
  if (diff > 0.5) result = floorValue + 1.0;
  else if (diff < 0.5) result = floorValue;
  else result = std::fmod(floorValue, 2.0) == 0.0 ? floorValue : floorValue + 1.0;
  return static_cast<std::int64_t>(result);
}

TDurationParts SplitDuration(double seconds) {
  TDurationParts p;
  // Magnitudes beyond this, or non-finite input, return all parts as zero.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15) return p;
  p.totalMinutes = RoundHalfEven(seconds / 60.0);
  p.totalSeconds = RoundHalfEven(seconds);
  p.minutes = static_cast<std::int64_t>(std::trunc(seconds / 60.0));
  // Seconds are what remains after the truncated minutes: 125.7 gives 2 minutes, 5 seconds and 700
  // milliseconds, and negative input gives negative parts.
  p.seconds = static_cast<std::int64_t>(std::trunc(seconds - static_cast<double>(p.minutes) * 60.0));
  p.milliSeconds = RoundHalfEven((seconds - std::trunc(seconds)) * 1000.0);
  return p;
}

std::vector<std::string> DurationValues(double seconds) {
  const TDurationParts p = SplitDuration(seconds);
  return {Pair("<#TotalMinutes>", std::to_string(p.totalMinutes)),
          Pair("<#TotalSeconds>", std::to_string(p.totalSeconds)), Pair("<#Minutes>", std::to_string(p.minutes)),
          Pair("<#Seconds>", std::to_string(p.seconds)), Pair("<#MSeconds>", std::to_string(p.milliSeconds))};
}

}  // namespace qmk::localization
