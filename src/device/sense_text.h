// Words for request status, adapter status, target status, sense key and
// additional sense code, as the audio engine reports them.
#pragma once

#include <cstdint>
#include <string>

#include "quillmark/aspi.h"

namespace qmk::device {

// The published SPC/MMC text of an ASC/ASCQ pair in upper case, or nullptr.
const char* AscAscqText(uint8_t asc, uint8_t ascq);

// The text of the pair, or "ASC,ASCQ" in decimal when it has none.
std::string AdditionalSenseText(uint8_t asc, uint8_t ascq);

// The word for a sense area (fixed-format sense data), as it replaces
// "CHECK CONDITION"; empty when byte 0 is 0.
std::string SenseDataText(const uint8_t* sense, size_t length);

// The error text of a finished request whose status is neither 0 nor 1;
// *targetBusy is set when the target reported busy.
std::string AudioErrorText(const SRB& srb, bool* targetBusy);

// The data burning component's text for the last sense word.
std::string HardwareErrorText(uint16_t lastSenseWord);

}  // namespace qmk::device
