// The directory records of an imported session, read through a fake sector
// reader: the input is the disc from sector 16 on (its first sector is the
// volume descriptor), every other sector number wraps around the input, and
// some reads fail, so that extents anywhere lead somewhere.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/import/session_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kSector = 2048;
  if (size < 2) return 0;
  // The first byte picks the descriptor kind and which reads fail; the rest
  // are the sectors.
  const std::uint8_t control = data[0];
  std::vector<std::uint8_t> disc(data + 1, data + size);
  disc.resize((disc.size() + kSector - 1) / kSector * kSector, 0);
  disc[0] = (control & 1) ? 2 : 1;
  std::memcpy(disc.data() + 1, "CD001", 5);
  if (control & 2) {
    disc[88] = 0x25;
    disc[89] = 0x2F;
    disc[90] = 0x45;
  }
  const std::uint32_t count = static_cast<std::uint32_t>(disc.size() / kSector);
  const std::uint32_t failEvery = control >> 4;
  qmk::engine::TSectorReader reader = [&](std::uint32_t lba, std::uint16_t sectors, std::uint8_t* out) {
    for (std::uint32_t s = 0; s < sectors; ++s) {
      const std::uint32_t at = lba + s;
      if (failEvery != 0 && at % (failEvery + 1) == 0) return false;
      const std::uint32_t index = at >= 16 ? (at - 16) % count : count - 1 - at % count;
      std::memcpy(out + s * kSector, disc.data() + index * kSector, kSector);
    }
    return true;
  };
  qmk::engine::TImageBuilder builder;
  qmk::engine::TImportLimits limits;
  limits.maxDepth = 16;
  limits.maxDirectoryBytes = 1u << 20;
  limits.endSector = 16 + count * 4;
  qmk::engine::ImportTree(builder, reader, 0, builder.root, limits);
  return 0;
}
