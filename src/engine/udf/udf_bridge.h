// The UDF bridge: a UDF 1.50 file system beside the ISO 9660 trees that
// lists the same file data. The layout calls UDFLayoutStart, UDFAssignEntries
// and UDFSetEnd; the header writer calls UDFWriteHeader; the cache thread
// streams the file entry area from UDFGenerateEntries and closes the volume
// with UDFWriteAnchor.
//
// Addresses: absolute sectors are session start T + a sector of this
// session's volume; logical block numbers count from the partition start,
// which is absolute sector 257 in every session, so that a later session's
// partition still covers the files of earlier ones.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/tree/image_builder.h"

namespace qmk::engine::udf {

// Fixed sectors of the session.
constexpr uint32_t kMainSequenceSector = 32;
constexpr uint32_t kReserveSequenceSector = 48;
constexpr uint32_t kSequenceSectors = 6;
constexpr uint32_t kIntegritySector = 64;
constexpr uint32_t kFirstAnchorSector = 256;
constexpr uint32_t kFileSetSector = 257;
constexpr uint32_t kFileSetEndSector = 258;
// The first sector after the fixed structures.
constexpr uint32_t kFixedEnd = 259;

// Records the volume recognition start and the fixed sectors, takes the
// recording time and resets the counters.
void UDFLayoutStart(TImageBuilder& b, uint32_t recognitionStart);

// Gives every folder its file entry and directory data sectors and every
// file its file entry sector, from session sector `start`, depth first.
// Returns the number of sectors of the file entry area.
uint32_t UDFAssignEntries(TImageBuilder& b, uint32_t start);

// Records where the file data start and the closing anchor's sector.
void UDFSetEnd(TImageBuilder& b, uint32_t fileDataStart, uint32_t lastSector);

// Writes the fixed structures (volume recognition sequence up to the file
// set terminator) into `header`, which holds the volume from its sector 0.
void UDFWriteHeader(const TImageBuilder& b, uint8_t* header);

// Writes an anchor volume descriptor pointer for session sector `sector`.
void UDFWriteAnchor(const TImageBuilder& b, uint8_t* out, uint32_t sector);

// Generates sectors [first, first + count) of the file entry area. Keeps the
// directory data of the last folder it built, so a stream that asks for the
// area in order builds each directory once.
class TUdfEntryWriter {
 public:
  explicit TUdfEntryWriter(const TImageBuilder& b) : b_(b) {}
  void Generate(uint32_t first, uint32_t count, uint8_t* out);

 private:
  const TImageBuilder& b_;
  const TDirEntry* cachedFolder_ = nullptr;
  std::vector<uint8_t> cachedData_;
};

// One-shot form of TUdfEntryWriter::Generate.
void UDFGenerateEntries(const TImageBuilder& b, uint32_t first, uint32_t count, uint8_t* out);

// Logical block number of a session sector.
uint32_t Lbn(const TImageBuilder& b, uint32_t sessionSector);

// Logical block of an entry's file entry, and of a file's first data sector.
uint32_t FileEntryLbn(const TImageBuilder& b, const TFileEntry& e);
uint32_t FileDataLbn(const TImageBuilder& b, const TFileEntry& e);

// Whether a file takes part in the UDF tree: an imported file that lies
// before the partition cannot be addressed by it.
bool InUdfTree(const TImageBuilder& b, const TFileEntry& e);

// Writes a folder's directory data (parent identifier, then one identifier
// per list entry) into `out`, resized to whole sectors.
void BuildDirectoryData(const TImageBuilder& b, const TDirEntry& d, std::vector<uint8_t>& out);

// The largest extent a short allocation descriptor records: its length has
// 30 bits, and every extent but the last is a whole number of sectors.
constexpr uint32_t kMaxAdBytes = 0x3FFFF800u;
// Allocation descriptors that fit a one-sector file entry.
constexpr uint32_t kAdRoom = 1872;

}  // namespace qmk::engine::udf
