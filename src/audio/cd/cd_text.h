// CD-Text: the album and track texts a player shows, as the 18-byte packs the
// lead-in of an audio CD carries. Pure functions; nothing here talks to a
// drive.
//
// A pack is: pack type (0x80 title ... 0x8F size information), track number
// (0 = the album), sequence number (counting every pack of the block),
// block number and character position, 12 bytes of text, and a CRC-16
// (x^16 + x^12 + x^5 + 1) of the first 16 bytes, inverted, big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qmk::audio {

constexpr std::size_t kCdTextPackBytes = 18;
constexpr std::size_t kCdTextPayloadBytes = 12;
using TCdTextPack = std::array<uint8_t, kCdTextPackBytes>;

enum TCdTextPackType : uint8_t {
  kPackTitle = 0x80,
  kPackPerformer = 0x81,
  kPackSongwriter = 0x82,
  kPackUpcIsrc = 0x8E,
  kPackSizeInfo = 0x8F,
};

// Texts in UTF-8, as they come from the settings and the files' tags.
struct TCdTextTrack {
  std::string title, performer, songwriter;
  std::string isrc;  // used only when ValidIsrc
};

struct TCdTextAlbum {
  std::string title, performer, songwriter;
  std::string upcEan;  // used only when NormalizeUpcEan accepts it
  std::vector<TCdTextTrack> tracks;  // track 1 first
};

// CRC of `length` bytes as CD-Text stores it (already inverted).
uint16_t CdTextCrc(const uint8_t* data, std::size_t length);
bool CdTextPackCrcOk(const TCdTextPack& pack);

// UTF-8 to ISO 8859-1: characters the set lacks become '?' (letters with
// marks the set does not have lose the mark first, so "Dvořák" reads
// "Dvorak"), control characters become blanks, bytes that are not UTF-8 are
// taken as Windows-1252 the way the program reads other 8-bit text.
std::string ToCdTextLatin1(const std::string& utf8);

// An ISRC is CC-OOO-YY-NNNNN: two letters, three letters or digits, two and
// five digits; the hyphens and blanks are optional. Returns the 12
// characters in upper case, or empty when `text` is no ISRC.
std::string NormalizeIsrc(const std::string& text);
// A catalogue number is the disc's EAN-13 (or UPC-A, written with a leading
// 0): 13 digits, blanks and hyphens ignored. Empty when `text` is none.
std::string NormalizeUpcEan(const std::string& text);

// The packs of one block (English, ISO 8859-1): titles, performers and
// songwriters where any of the album or its tracks has one, UPC/EAN and
// ISRCs where any is valid, then the three size information packs. Empty
// when there is nothing to write, or when the texts need more than the 256
// packs a block can number (`tooLong` set then).
std::vector<TCdTextPack> BuildCdTextPacks(const TCdTextAlbum& album, bool* tooLong = nullptr);

// The texts of block 0 read back from a disc's packs (packs with a bad CRC,
// other blocks and double-byte texts are skipped): ISO 8859-1 turned into
// UTF-8, a lone tab ("same as the one before") resolved, UPC/EAN and ISRCs
// kept where they are well-formed. `tracks` holds as many entries as the
// highest track number any text names.
TCdTextAlbum DecodeCdTextPacks(const std::vector<TCdTextPack>& packs);

// Bits 6-7 of a cue sheet entry's data form: 01 = the host sends the R-W
// sub-channel, packed 6 bits a byte, with the data.
constexpr uint8_t kCueLeadInTextForm = 0x40;
// Bytes of R-W sub-channel in one lead-in block: four packs of 24 bytes.
constexpr std::size_t kLeadInSubchannelBytes = 96;

// The packs as the R-W sub-channel of the lead-in carries them: each 18-byte
// pack becomes 24 bytes of 6 bits (the top two bits of each byte zero).
std::vector<uint8_t> CdTextToSubchannel(const std::vector<TCdTextPack>& packs);

}  // namespace qmk::audio
