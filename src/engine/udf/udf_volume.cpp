// The fixed structures of the UDF bridge: volume recognition, the main and
// reserve volume descriptor sequences, the integrity sequence, the anchors
// and the file set descriptor.
#include <cstring>
#include <ctime>

#include "engine/udf/udf_bridge.h"
#include "engine/udf/udf_names.h"
#include "engine/udf/udf_primitives.h"

namespace qmk::engine::udf {

namespace {

uint32_t SessionStart(const TImageBuilder& b) {
  return b.layout.sessionStart;
}

// Partition length: from the partition start up to the sector before the
// closing anchor.
uint32_t PartitionLength(const TImageBuilder& b) {
  // Adding the session start makes the session-relative last sector comparable with the partition
  // start.
  return SessionStart(b) + b.udf.lastSector - b.udf.partitionStart;
}

// Type 0, the five-character identifier, version 1. The rest of the sector stays zero from
// UDFWriteHeader's memset.
void WriteRecognition(uint8_t* s, const char* id) {
  s[0] = 0;
  std::memcpy(s + 1, id, 5);
  s[6] = 1;
}

void WritePrimaryVolume(const TImageBuilder& b, uint8_t* d, uint32_t location) {
  // Descriptor sequence numbers run 1 to 5 across the sequence: primary 1, logical volume 2,
  // partition 3, unallocated space 4, implementation use 5.
  Put32(d + 16, 1);
  PutDstring(d + 24, 32, VolumeIdentifier(b));
  // Volume sequence number 1 of at most 1, interchange level 2 of at most 3, then character set
  // lists 1 and 1.
  Put16(d + 56, 1);
  Put16(d + 58, 1);
  Put16(d + 60, 2);
  Put16(d + 62, 3);
  Put32(d + 64, 1);
  Put32(d + 68, 1);
  // The literal is split so that the \x08 escape does not absorb the hex digits after it; the
  // identifier is nine bytes with compression ID 8.
  PutDstring(d + 72, 128,
             std::string("\x08"
                         "0CFE90CB",
                         9));
  PutCharacterSet(d + 200);
  PutCharacterSet(d + 264);
  // Every descriptor copies the one timestamp made in UDFLayoutStart.
  std::memcpy(d + 376, b.udf.timestamp, 12);
  PutImplementationId(d + 388);
  // 496 = 512 - 16, the body of a 512-byte descriptor.
  FinishTag(d, kTagPrimaryVolume, 496, location);
}

void WriteLogicalVolume(const TImageBuilder& b, uint8_t* d, uint32_t location) {
  const uint32_t T = SessionStart(b);
  Put32(d + 16, 2);
  PutCharacterSet(d + 20);
  PutDstring(d + 84, 128, VolumeIdentifier(b));
  Put32(d + 212, kSector);
  PutDomainId(d + 216);
  // A two-sector extent holding the file set descriptor and its terminator, addressed by
  // partition-relative block number.
  PutLongAd(d + 248, 2 * kSector, Lbn(b, kFileSetSector), 0);
  Put32(d + 264, 6);
  Put32(d + 268, 1);
  PutImplementationId(d + 272);
  // The four sectors where UDFWriteHeader writes the integrity descriptor and its terminator, at
  // absolute sectors.
  PutExtent(d + 432, 4 * kSector, T + kIntegritySector);
  // Type 1 partition map: volume sequence number 1, partition 0.
  d[440] = 1;
  d[441] = 6;
  Put16(d + 442, 1);
  Put16(d + 444, 0);
  // 430 = 440 + 6 - 16: the body up to the end of the six-byte partition map.
  FinishTag(d, kTagLogicalVolume, 430, location);
}

void WritePartition(const TImageBuilder& b, uint8_t* d, uint32_t location) {
  Put32(d + 16, 3);
  Put16(d + 20, 1);
  // Partition number 0, which the logical volume's partition map refers to.
  Put16(d + 22, 0);
  const char suffix[3] = {0x50, 0x01, 0x06};
  PutRegid(d + 24, "+NSR02", std::string_view(suffix, 3));
  // Access type 1, then the partition's start and length.
  Put32(d + 184, 1);
  Put32(d + 188, b.udf.partitionStart);
  Put32(d + 192, PartitionLength(b));
  PutImplementationId(d + 196);
  FinishTag(d, kTagPartition, 496, location);
}

void WriteUnallocatedSpace(uint8_t* d, uint32_t location) {
  Put32(d + 16, 4);
  Put32(d + 20, 0);
  // No allocation descriptors, so 8 bytes of body: the sequence number and the count.
  FinishTag(d, kTagUnallocatedSpace, 8, location);
}

void WriteImplementationUse(const TImageBuilder& b, uint8_t* d, uint32_t location) {
  Put32(d + 16, 5);
  const char suffix[3] = {0x50, 0x01, 0x06};
  PutRegid(d + 20, "*UDF LV Info", std::string_view(suffix, 3));
  PutCharacterSet(d + 52);
  PutDstring(d + 116, 128, VolumeIdentifier(b));
  PutImplementationId(d + 352);
  FinishTag(d, kTagImplementationUse, 496, location);
}

void WriteTerminating(uint8_t* d, uint32_t location) {
  // The body stays zero, relying on the caller's cleared sector.
  FinishTag(d, kTagTerminating, 496, location);
}

// One volume descriptor sequence of six sectors starting at session sector
// `first`.
void WriteSequence(const TImageBuilder& b, uint8_t* header, uint32_t first) {
  const uint32_t T = SessionStart(b);
  // The buffer is indexed by session-relative sector, while tag locations are absolute (T +
  // first).
  uint8_t* s = header + static_cast<size_t>(first) * kSector;
  WritePrimaryVolume(b, s, T + first);
  WriteLogicalVolume(b, s + kSector, T + first + 1);
  WritePartition(b, s + 2 * kSector, T + first + 2);
  WriteUnallocatedSpace(s + 3 * kSector, T + first + 3);
  WriteImplementationUse(b, s + 4 * kSector, T + first + 4);
  WriteTerminating(s + 5 * kSector, T + first + 5);
}

void WriteIntegrity(const TImageBuilder& b, uint8_t* d, uint32_t location) {
  std::memcpy(d + 16, b.udf.timestamp, 12);
  Put32(d + 28, 1);  // closed
  // Next unique ID, matching the counter that starts at 16 in UDFLayoutStart. For example, 3
  // folders and 10 files give 29.
  Put64(d + 40, static_cast<uint64_t>(b.udf.folderCount) + b.udf.fileCount + 16);
  Put32(d + 72, 1);
  // One partition and 48 bytes of implementation use; 120 = 88 + 48 - 16 is the CRC length below.
  Put32(d + 76, 48);
  Put32(d + 80, 0);  // free space
  Put32(d + 84, PartitionLength(b));
  PutImplementationId(d + 88);
  Put32(d + 120, b.udf.fileCount);
  Put32(d + 124, b.udf.folderCount);
  // Minimum read, minimum write and maximum write revision, all 1.50.
  Put16(d + 128, 0x0150);
  Put16(d + 130, 0x0150);
  Put16(d + 132, 0x0150);
  FinishTag(d, kTagIntegrity, 120, location);
}

void WriteFileSet(const TImageBuilder& b, uint8_t* d) {
  std::memcpy(d + 16, b.udf.timestamp, 12);
  Put16(d + 28, 3);
  Put16(d + 30, 3);
  Put32(d + 32, 1);
  Put32(d + 36, 1);
  PutCharacterSet(d + 48);
  PutDstring(d + 112, 128, VolumeIdentifier(b));
  PutCharacterSet(d + 240);
  PutDstring(d + 304, 32, VolumeIdentifier(b));
  // The root folder's file entry, as a long allocation descriptor in partition 0.
  PutLongAd(d + 400, kSector, Lbn(b, b.root->udfFileEntrySector), 0);
  PutDomainId(d + 416);
  // The file set descriptor's tag holds its partition-relative block, unlike the volume
  // descriptors' absolute sectors.
  FinishTag(d, kTagFileSet, 496, Lbn(b, kFileSetSector));
}

}  // namespace

uint32_t Lbn(const TImageBuilder& b, uint32_t sessionSector) {
  // Because partitionStart is kFileSetSector, the file set descriptor's block is the session
  // start: 0 for a session at sector 0.
  return SessionStart(b) + sessionSector - b.udf.partitionStart;
}

void UDFLayoutStart(TImageBuilder& b, uint32_t recognitionStart) {
  TUdfState& u = b.udf;
  // Taken once here, so every descriptor of the image carries the same time.
  MakeTimestamp(static_cast<int64_t>(time(nullptr)), u.timestamp);
  u.recognitionStart = recognitionStart;
  u.partitionStart = kFileSetSector;
  u.folderCount = 1;
  u.fileCount = 0;
  u.uniqueIdCounter = 16;
  u.entryAreaStart = 0;
  u.entrySectors = 0;
  u.area.clear();
}

// Must come before UDFWriteHeader, since the partition and integrity descriptors read lastSector.
void UDFSetEnd(TImageBuilder& b, uint32_t fileDataStart, uint32_t lastSector) {
  b.udf.fileDataStart = fileDataStart;
  b.udf.lastSector = lastSector;
}

void UDFWriteHeader(const TImageBuilder& b, uint8_t* header) {
  const uint32_t T = SessionStart(b);
  const uint32_t V = b.udf.recognitionStart;
  auto sector = [&](uint32_t n) { return header + static_cast<size_t>(n) * kSector; };
  // Clears everything from the recognition sequence to kFixedEnd, because the writers set only
  // nonzero fields.
  std::memset(sector(V), 0, static_cast<size_t>(kFixedEnd - V) * kSector);
  WriteRecognition(sector(V), "BEA01");
  WriteRecognition(sector(V + 1), "NSR02");
  WriteRecognition(sector(V + 2), "TEA01");
  WriteSequence(b, header, kMainSequenceSector);
  WriteSequence(b, header, kReserveSequenceSector);
  WriteIntegrity(b, sector(kIntegritySector), T + kIntegritySector);
  WriteTerminating(sector(kIntegritySector + 1), T + kIntegritySector + 1);
  // Only the first anchor is written here; UDFWriteAnchor is public for writing anchors at other
  // sectors.
  UDFWriteAnchor(b, sector(kFirstAnchorSector), kFirstAnchorSector);
  WriteFileSet(b, sector(kFileSetSector));
  WriteTerminating(sector(kFileSetEndSector), Lbn(b, kFileSetEndSector));
}

void UDFWriteAnchor(const TImageBuilder& b, uint8_t* d, uint32_t sector) {
  const uint32_t T = SessionStart(b);
  std::memset(d, 0, kSector);
  // Main and reserve sequence extents of 16 sectors each, at absolute sectors.
  PutExtent(d + 16, 16 * kSector, T + kMainSequenceSector);
  PutExtent(d + 24, 16 * kSector, T + kReserveSequenceSector);
  FinishTag(d, kTagAnchor, 496, T + sector);
}

}  // namespace qmk::engine::udf
