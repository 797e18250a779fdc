// Display names of the medium type codes.
#pragma once

#include <cstdint>

namespace qmk::device {

// The name of a medium type code (its low 7 bits); codes past the table give "UNKNOWN".
const char* MediumName(uint8_t code);

}  // namespace qmk::device
