/*
 * Writes the ISO 9660 volume descriptors, the set terminator and the path tables into sector
 * buffers, taking sector numbers from the builder's layout. WriteVolumeDescriptor fills a primary,
 * enhanced or Joliet descriptor with the volume id, the space size, the path table locations and
 * the root's "." record. WritePathTable writes the root's entry first, then one entry for each
 * folder in the order PathTableDirs returns, in either byte order.
 */
#include <cstring>

#include "engine/iso/header.h"
#include "engine/iso/iso_bytes.h"
#include "engine/iso/iso_names.h"
#include "engine/iso/layout.h"
#include "engine/iso/rock_ridge.h"

namespace qmk::engine::iso {

void WriteVolumeDescriptor(const TImageBuilder& b, TDescriptorKind kind, uint8_t* s) {
  const TLayout& L = b.layout;
  const uint32_t S = L.sessionStart;
  std::memset(s, 0, kSector);
  // Both enhanced and Joliet descriptors are supplementary (type 2); byte 6 tells them apart,
  // since only the enhanced one has version 2.
  s[0] = kind == TDescriptorKind::kPrimary ? 1 : 2;
  std::memcpy(s + 1, "CD001", 5);
  s[6] = kind == TDescriptorKind::kEnhanced ? 2 : 1;

  if (kind == TDescriptorKind::kJoliet) {
    // Padded with spaces like the primary one; control characters become "_".
    for (size_t i = 0; i < 16; ++i) {
      char16_t ch = i < b.volumeId16.size() ? b.volumeId16[i] : u' ';
      if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) ch = u'_';
      PutBe16(s + 40 + 2 * i, ch);
    }
  } else {
    std::string id = PrimaryVolumeId(b.volumeId8);
    std::memcpy(s + 40, id.data(), id.size());
  }
  // The space size is volumeSize plus volumeSpaceBase, stored in both byte orders.
  PutBoth32(s + 80, L.volumeSize + L.volumeSpaceBase);
  if (kind == TDescriptorKind::kJoliet) {
    // UCS-2 level 1 escape sequence. The primary descriptor keeps these bytes
    // zero: readers that check its unused fields reject the volume otherwise.
    s[88] = 0x25;
    s[89] = 0x2F;
    s[90] = 0x40;
  }
  PutBoth16(s + 120, 1);
  PutBoth16(s + 124, 1);
  PutBoth16(s + 128, kSector);

  const bool joliet = kind == TDescriptorKind::kJoliet;
  const uint32_t tableSize = joliet ? L.jolietPathTableSize : L.primaryPathTableSize;
  const uint32_t tableL = joliet ? L.jolietPathTableL : L.primaryPathTableL;
  const uint32_t tableM = joliet ? L.jolietPathTableM : L.primaryPathTableM;
  PutBoth32(s + 132, tableSize);
  // Path table sectors are relative to the layout, so the session start is added: a table at 20 in
  // a session starting at 1000 is recorded as 1020.
  PutLe32(s + 140, tableL + S);
  PutBe32(s + 148, tableM + S);
  if (joliet) {
    WriteFolderSelfRecord(b, s + 156, JolietExtent(b, *b.root), b.root->jolietSize, 0, *b.root);
  } else {
    WriteFolderSelfRecord(b, s + 156, PrimaryExtent(b, *b.root), b.root->primarySize, 0, *b.root);
  }
  // The file structure version at 881 follows the same rule as the version byte at 6.
  s[881] = kind == TDescriptorKind::kEnhanced ? 2 : 1;
}

void WriteTerminator(uint8_t* s) {
  std::memset(s, 0, kSector);
  s[0] = 255;
  std::memcpy(s + 1, "CD001", 5);
  s[6] = 1;
}

void WritePathTable(const TImageBuilder& b, bool joliet, bool bigEndian, uint8_t* out) {
  auto put32 = [&](uint8_t* p, uint32_t v) { bigEndian ? PutBe32(p, v) : PutLe32(p, v); };
  auto put16 = [&](uint8_t* p, uint16_t v) { bigEndian ? PutBe16(p, v) : PutLe16(p, v); };
  uint8_t* p = out;
  const std::vector<TDirEntry*>& dirs = PathTableDirs(b, joliet);
  for (size_t i = 0; i < dirs.size(); ++i) {
    const TDirEntry* d = dirs[i];
    uint32_t extent = joliet ? JolietExtent(b, *d) : PrimaryExtent(b, *d);
    // The root's entry has a single zero byte as its name and is its own parent, number 1.
    if (i == 0) {
      p[0] = 1;
      p[1] = 0;
      put32(p + 2, extent);
      put16(p + 6, 1);
      p[8] = 0;
      p[9] = 0;
      p += 10;
      continue;
    }
    uint32_t n;
    if (joliet) {
      const std::u16string_view name = JolietName(*d->entry);
      n = static_cast<uint32_t>(name.size() * 2);
      for (size_t k = 0; k < name.size(); ++k) PutBe16(p + 8 + 2 * k, name[k]);
    } else {
      std::string name = PrimaryFolderName(b, *d);
      n = static_cast<uint32_t>(name.size());
      std::memcpy(p + 8, name.data(), n);
    }
    p[0] = static_cast<uint8_t>(n);
    p[1] = 0;
    put32(p + 2, extent);
    put16(p + 6, PathTableParent(b, *d, joliet));
    // Each entry is 8 bytes plus its name, padded to an even length: a name of 5 bytes moves the
    // pointer 8+5+1=14.
    p += 8 + n + (n % 2);
  }
}

}  // namespace qmk::engine::iso
