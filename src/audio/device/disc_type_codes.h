// The audio engine's disc type codes and the data engine's medium type codes
// agree up to 12 and part there: 13 is DDCD-ROM here and BD-ROM there, and
// each table has codes the other lacks. Wherever a code crosses from one
// engine to the other it goes through these conversions.
#pragma once

#include <cstdint>

namespace qmk::audio {

// The data engine's medium type of an audio disc type (0 when it has none).
uint8_t MediumTypeOfDiscType(uint8_t discType);
// The audio engine's disc type of a data engine medium type (0 when it has none).
uint8_t DiscTypeOfMediumType(uint8_t mediumType);

}  // namespace qmk::audio
