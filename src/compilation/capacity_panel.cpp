/*
 * Turns the compilation's totals and the drive's state into the panel's texts and colours. Bytes
 * become megabytes d and gigabytes g, and seconds become minutes m. Each medium panel is shown
 * only when the drive reports one of that medium's capability codes, and is coloured by that
 * medium's green and yellow limits. The current-disc panel is then built from the free blocks,
 * with early returns when no disc is ready or it cannot be written.
 */
#include "compilation/capacity_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "localization/language_text.h"
#include "localization/renderings.h"

namespace qmk::compilation {

namespace {

using localization::GetLanguageTextWithValues;

std::string Int(std::int64_t value) {
  return std::to_string(value);
}

std::string TwoDecimals(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

// Non-finite input gives 0; the clamp keeps the cast within int64 range. The fraction is dropped
// toward zero, so 49.9 gives 49.
std::int64_t Trunc(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<std::int64_t>(std::trunc(std::clamp(value, -9.0e15, 9.0e15)));
}

// Same guards as Trunc, but the value is rounded rather than cut.
std::int64_t Round(double value) {
  if (!std::isfinite(value)) return 0;
  return localization::RoundHalfEven(std::clamp(value, -9.0e15, 9.0e15));
}

bool HasAny(const std::vector<int>& caps, std::initializer_list<int> codes) {
  for (int code : codes) {
    if (std::find(caps.begin(), caps.end(), code) != caps.end()) return true;
  }
  return false;
}

// Both limits are inclusive: for a data CD (650, 700), 650 is green, 650.5 is yellow and 700.5 is
// red.
TPanelColour ByThresholds(double value, double green, double yellow) {
  if (value <= green) return TPanelColour::Green;
  if (value <= yellow) return TPanelColour::Yellow;
  return TPanelColour::Red;
}

// Visibility depends only on capability; colour is grey whenever no disc is ready. The percentage
// is value over one percent, truncated: 350 MB on a data CD (7 MB per percent) gives 50.
void FillMedium(TMediumPanel& panel, bool canWrite, bool discReady, double value, double green,
                double yellow, double onePercent, const char* key, const char* placeholder) {
  panel.visible = canWrite;
  panel.colour = discReady ? ByThresholds(value, green, yellow) : TPanelColour::Grey;
  panel.percentText = GetLanguageTextWithValues(
      "27", key, {std::string(placeholder) + "=" + Int(Trunc(value / onePercent))});
}

}  // namespace

TCapacityPanel UpdateCapacityPanel(const TCapacityInput& in) {
  TCapacityPanel out;
  double d = static_cast<double>(in.bytes) / 1024.0 / 1024.0;
  double g = d / 1024.0;
  double m = in.audioSeconds / 60.0;

  // The unit switches at 1024 MB: 1536 MB shows as GB with Round(1.5). The audio line uses key 3
  // when m is exactly 0 and key 4 otherwise.
  out.totalData = d >= 1024 ? GetLanguageTextWithValues("27", "2", {"<#GB>=" + Int(Round(g))})
                            : GetLanguageTextWithValues("27", "1", {"<#MB>=" + Int(Round(d))});
  out.totalAudio = m != 0 ? GetLanguageTextWithValues("27", "4", {"<#minutes>=" + Int(Round(m))})
                          : GetLanguageTextWithValues("27", "3", {"<#minutes>=" + Int(Round(m))});
  out.totalFiles = GetLanguageTextWithValues("27", "5", {"<#files>=" + Int(in.filesAdded)});
  out.totalDirs = GetLanguageTextWithValues("27", "6", {"<#directories>=" + Int(in.foldersAdded)});

  const auto& caps = in.capabilities;
  // Codes 21 or 22 enable both CD panels and also decide the audio parts of the current-disc hint
  // below.
  bool cd = HasAny(caps, {21, 22});
  FillMedium(out.dataCd, cd, in.discReady, d, 650, 700, 7, "7", "<#percent_cd>");
  // Audio is measured in minutes: 74 and 80 are the limits, and 0.8 minutes is one percent, so 40
  // minutes reads 50.
  FillMedium(out.audioCd, cd, in.discReady, m, 74, 80, 0.8, "8", "<#percent_cd_audio>");
  FillMedium(out.dvd, HasAny(caps, {23, 24, 25, 26, 27}), in.discReady, g, 3.933, 4.37, 0.0437, "9",
             "<#percent_dvd>");
  FillMedium(out.dvdDl, HasAny(caps, {28}), in.discReady, g, 7.164, 7.96, 0.0796, "10",
             "<#percent_dvddl>");
  FillMedium(out.bluRay, HasAny(caps, {31, 32}), in.discReady, g, 20.9763, 23.307, 0.23307, "11",
             "<#percent_bluray>");
  FillMedium(out.hdDvd, HasAny(caps, {29, 30}), in.discReady, g, 12.6369, 14.041, 0.14041, "12",
             "<#percent_hddvd>");

  TCurrentDiscPanel& cur = out.current;
  // The medium panels are already filled at this point; only the current-disc part is cut short.
  if (!in.discReady) {
    cur.colour = TPanelColour::Grey;
    cur.smallFont = true;
    cur.percentText = GetLanguageTextWithValues("27", "25", {});
    cur.hint = GetLanguageTextWithValues("27", "24", {});
    return out;
  }
  // Returning here also keeps the divisions by f below from dividing by zero.
  if (!in.discWritable || in.freeBlocks == 0) {
    cur.colour = TPanelColour::Grey;
    cur.percentText = GetLanguageTextWithValues("27", "23", {});
    cur.hint = GetLanguageTextWithValues("27", "22", {});
    return out;
  }
  // Blocks are 2048 bytes, so 512 blocks make one MB: 358400 free blocks give f = 700.
  double f = static_cast<double>(in.freeBlocks) * 2048.0 / 1024.0 / 1024.0;
  // With f = 700: d = 630 is green (at most 90%), d = 650 is yellow, and d = 701 is red.
  if (d > f) {
    cur.colour = TPanelColour::Red;
  } else if (d <= 0.9 * f) {
    cur.colour = TPanelColour::Green;
  } else {
    cur.colour = TPanelColour::Yellow;
  }
  std::string percentData = "<#percent_data>=" + Int(Trunc(d / (f / 100)));
  if (cd && m > 0) {
    // f / 8.75 turns free megabytes into minutes: 700 MB gives 80 minutes, so m = 40 reads 50
    // percent.
    std::string percentAudio = "<#percent_audio>=" + Int(Trunc(m / (f / 8.75 / 100)));
    cur.percentText = GetLanguageTextWithValues("27", "13", {percentData, percentAudio});
    cur.hint = GetLanguageTextWithValues("27", "14", {percentData, percentAudio});
  } else {
    cur.percentText = GetLanguageTextWithValues("27", "15", {percentData});
    cur.hint = GetLanguageTextWithValues("27", "16", {percentData});
  }
  // The hint is built as three CRLF-separated lines: the percentages, the sizes, and the audio
  // line.
  cur.hint += "\r\n";
  if (d >= 1024) {
    cur.hint += GetLanguageTextWithValues(
        "27", "18", {"<#GB>=" + TwoDecimals(g), "<#current_GB>=" + TwoDecimals(f / 1024)});
  } else {
    cur.hint += GetLanguageTextWithValues(
        "27", "17", {"<#MB>=" + Int(Round(d)), "<#current_MB>=" + Int(Round(f))});
  }
  cur.hint += "\r\n";
  if (!cd) {
    cur.hint += GetLanguageTextWithValues("27", "21", {});
  } else if (m > 0) {
    // The minute capacity shown is the fixed text 80, not a value derived from f.
    cur.hint += GetLanguageTextWithValues("27", "19",
                                          {"<#minutes>=" + Int(Trunc(m)), "<#current_minutes>=80"});
  } else {
    cur.hint += GetLanguageTextWithValues("27", "20", {});
  }
  return out;
}

}  // namespace qmk::compilation
