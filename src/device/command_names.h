// Names of the MMC/SPC operation codes that both device layers print.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qmk::device {

constexpr size_t kCommandNameCount = 255;  // opcodes 0 to 254; 255 has no entry
using TCommandNameTable = std::array<std::string, kCommandNameCount>;

// The 22-character name of a known opcode, or nullptr.
const char* KnownCommandName(uint8_t opcode);

// Fills a table: known opcodes get their 22-character names; the others stay
// empty, or hold the opcode as two upper-case hexadecimal digits when
// `hexForUnnamed` (the audio engine's table).
void FillCommandNameTable(TCommandNameTable& table, bool hexForUnnamed);

// The audio engine's process-wide table (filled on first use, read-only after).
const TCommandNameTable& AudioCommandNames();

}  // namespace qmk::device
