/*
 * Converts between the two code sets through one table of pairs, searched linearly in either
 * direction. A code missing from the table maps to 0.
 */
#include "audio/device/disc_type_codes.h"

#include "audio/device/scsi_device.h"
#include "device/scsi_device.h"

namespace qmk::audio {

namespace {

struct TPair {
  uint8_t disc, medium;
};

// Both directions read the same rows, so one added pair extends both conversions; on duplicates
// the first matching row wins.
constexpr TPair kPairs[] = {
    {kDiscCdRom, engine::kMediumCdRom},
    {kDiscCdR, engine::kMediumCdR},
    {kDiscCdRw, engine::kMediumCdRw},
    {kDiscDvdRom, engine::kMediumDvdRom},
    {kDiscDvdR, engine::kMediumDvdR},
    {kDiscDvdRam, engine::kMediumDvdRam},
    {kDiscDvdRwRestricted, engine::kMediumDvdRwRestricted},
    {kDiscDvdRwSequential, engine::kMediumDvdRwSequential},
    {kDiscDvdPlusRw, engine::kMediumDvdPlusRw},
    {kDiscDvdPlusR, engine::kMediumDvdPlusR},
    {kDiscDvdPlusRDl, engine::kMediumDvdPlusRDl},
    {kDiscDdcdRom, engine::kMediumDdCdRom},
    {kDiscDdcdR, engine::kMediumDdCdR},
    {kDiscDdcdRw, engine::kMediumDdCdRw},
};

}  // namespace

uint8_t MediumTypeOfDiscType(uint8_t discType) {
  for (const TPair& p : kPairs)
    if (p.disc == discType) return p.medium;
  return 0;
}

uint8_t DiscTypeOfMediumType(uint8_t mediumType) {
  for (const TPair& p : kPairs)
    if (p.medium == mediumType) return p.disc;
  return 0;
}

}  // namespace qmk::audio
