// A written volume read back by verify: the primary, Joliet, ISO 9660:1999
// and UDF trees of a small laid-out compilation, with the input written over
// one of their regions (descriptors, directories, UDF sequence, file set or
// file entries). Whatever the disc returns, the check reads only where the
// volume was laid out and ends.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/iso/header.h"
#include "engine/iso/layout.h"
#include "engine/udf/udf_bridge.h"
#include "engine/verify/volume_check.h"

namespace {

using namespace qmk::engine;

constexpr std::size_t kSector = 2048;

// Holding the builder through unique_ptr keeps it at one address when a TVolume is moved out of
// Make into the static array.
struct TVolume {
  std::unique_ptr<TImageBuilder> builder = std::make_unique<TImageBuilder>();
  std::vector<std::uint8_t> disc;
};

void Add(TImageBuilder& b, TDirEntry* folder, const std::u16string& name, std::uint64_t size) {
  qmk::platform::TFindData d;
  d.attributes = qmk::platform::kAttrArchive;
  d.longName = name;
  d.SetSize(size);
  CreateEntry(b, folder, d, true, 0, nullptr);
}

// The tree holds a 3000-byte file, an empty file, a sub folder with a long file name, and a folder
// of 40 files with sizes 0 to 3900 named from consecutive character codes starting at 'A'.
TVolume Make(bool joliet, bool iso1999, bool udf) {
  TVolume v;
  TImageBuilder& b = *v.builder;
  b.joliet = joliet;
  b.iso1999 = iso1999;
  b.udfBridge = udf;
  Add(b, b.root, u"readme.txt", 3000);
  Add(b, b.root, u"empty", 0);
  TDirEntry* sub = CreateFolder(b, u"\\", u"Sub folder");
  Add(b, sub, u"a rather long name of a file in a sub folder.data", 70000);
  TDirEntry* deeper = CreateFolder(b, u"\\Sub folder", u"deeper");
  for (int i = 0; i < 40; ++i)
    Add(b, deeper, u"file " + std::u16string(1, static_cast<char16_t>(u'A' + i)), 100 * i);
  iso::ComputeLayout(b);
  iso::BuildHeader(b);
  // The disc is zero-filled to volumeSize sectors, with the header copied from sector 0, so file
  // contents stay zero.
  v.disc.assign(static_cast<std::size_t>(b.layout.volumeSize) * kSector, 0);
  std::memcpy(v.disc.data(), b.header.data(), b.header.size());
  if (udf) {
    udf::UDFGenerateEntries(
        b, 0, b.udf.entrySectors,
        v.disc.data() + static_cast<std::size_t>(b.udf.entryAreaStart) * kSector);
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once and reused for every input: Joliet only; ISO 9660:1999 only; all three with UDF;
  // Joliet with UDF.
  static TVolume volumes[] = {Make(true, false, false), Make(false, true, false),
                              Make(true, true, true), Make(true, false, true)};
  if (size < 1) return 0;
  const std::uint8_t control = data[0];
  // The low two bits pick the volume and the next bits, mod 6, pick the region. For example, 13
  // picks volume 1 (ISO 9660:1999) and region 3, which has no UDF sequence, so sector 16 is used.
  TVolume& v = volumes[control % 4];
  const TImageBuilder& b = *v.builder;
  std::uint32_t regionSector = 16;
  // Case 0 keeps sector 16, the volume descriptors; UDF regions fall back there or to the primary
  // directories when the volume has no UDF.
  switch ((control >> 2) % 6) {
    case 1:
      regionSector = b.layout.primaryDirStart;
      break;
    case 2:
      regionSector = b.joliet ? b.layout.jolietDirStart : b.layout.primaryDirStart;
      break;
    case 3:
      regionSector = b.udfBridge ? udf::kMainSequenceSector : 16;
      break;
    case 4:
      regionSector = b.udfBridge ? udf::kFirstAnchorSector : 16;
      break;
    case 5:
      regionSector = b.udfBridge ? b.udf.entryAreaStart : b.layout.primaryDirStart;
      break;
  }
  // Copied so the static volume stays unchanged for later inputs.
  std::vector<std::uint8_t> disc = v.disc;
  const std::size_t at = static_cast<std::size_t>(regionSector) * kSector;
  // The overwrite is clipped at the disc end; input beyond it is dropped.
  const std::size_t length = std::min(size - 1, disc.size() - at);
  std::memcpy(disc.data() + at, data + 1, length);
  TSectorReader reader = [&](std::uint32_t lba, std::uint16_t count, std::uint8_t* out) {
    // Any read that reaches past the disc fails instead of copying outside it.
    if ((static_cast<std::size_t>(lba) + count) * kSector > disc.size()) return false;
    std::memcpy(out, disc.data() + static_cast<std::size_t>(lba) * kSector, count * kSector);
    return true;
  };
  CheckVolume(b, reader);
  return 0;
}
