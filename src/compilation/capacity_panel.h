// The disc-space panel as a pure function: from the compilation's totals and
// what the drive says to what each medium's panel shows. The window only
// paints the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmk::compilation {

enum class TPanelColour { Grey, Green, Yellow, Red };

struct TMediumPanel {
  bool visible = true;
  TPanelColour colour = TPanelColour::Grey;
  std::string percentText;  // HTML-like label text
};

struct TCurrentDiscPanel {
  TPanelColour colour = TPanelColour::Grey;
  std::string percentText;
  bool smallFont = false;  // 7-point type for "Not Ready"
  std::string hint;        // set on the panel, its percentage and its caption label
};

struct TCapacityInput {
  double audioSeconds = 0;
  std::int64_t bytes = 0;
  std::uint32_t filesAdded = 0;  // files and folders the panel counts
  std::uint32_t foldersAdded = 0;
  std::vector<int> capabilities;  // codes the drive's capability query reported
  bool discReady = false;
  bool discWritable = false;
  std::uint32_t freeBlocks = 0;
};

struct TCapacityPanel {
  std::string totalData, totalAudio, totalFiles, totalDirs;
  TMediumPanel dataCd, audioCd, dvd, dvdDl, bluRay, hdDvd;
  TCurrentDiscPanel current;
};

TCapacityPanel UpdateCapacityPanel(const TCapacityInput& input);

}  // namespace qmk::compilation
