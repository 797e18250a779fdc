/*
 * Builds and reads block 0 of CD-Text in Latin-1. Each pack holds a type, a track number, a
 * sequence number, a character position, a payload from byte 4 and a CRC in bytes 16 and 17.
 * ToCdTextLatin1 and the ISRC and UPC/EAN normalizers prepare the texts. BuildCdTextPacks runs
 * them type by type through AddTextPacks, adds three size-information packs and seals all packs;
 * CdTextToSubchannel then spreads the packs over 6-bit bytes. DecodeCdTextPacks keeps only packs
 * whose CRC checks and splits each type's joined payloads back into zero-ended texts.
 */
#include "audio/cd/cd_text.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/text_codec.h"

namespace qmk::audio {

namespace {

// A pack's sequence number is a single byte, so one block holds at most this many packs, size
// packs included.
constexpr std::size_t kMaxPacksPerBlock = 256;
constexpr std::size_t kSizeInfoPacks = 3;
constexpr uint8_t kCharsetLatin1 = 0x00;
constexpr uint8_t kLanguageEnglish = 0x09;

// The letters of U+0100-U+017F without their marks; '?' where no single
// Latin-1 letter stands for the character (the ligatures IJ and OE).
constexpr char kLatinExtendedA[] =
    "AaAaAaCcCcCcCcDd"
    "DdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIi"
    "Ii??JjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOo"
    "Oo??RrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUu"
    "UuUuWwYyYZzZzZzs";

// Latin-1 bytes for one UTF-16 unit that the set does not hold.
std::string Replacement(char16_t ch) {
  // The table holds one character per code point of the block, 128 in all, indexed by the offset
  // into it.
  if (ch >= 0x0100 && ch <= 0x017F) return std::string(1, kLatinExtendedA[ch - 0x0100]);
  switch (ch) {
    case 0x2018: case 0x2019: case 0x201A: case 0x2032: return "'";
    case 0x201C: case 0x201D: case 0x201E: case 0x2033: return "\"";
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: return "-";
    case 0x2026: return "...";
    case 0x20AC: return "EUR";
    default: return "?";
  }
}

uint8_t SizeInfoCount(const std::vector<TCdTextPack>& packs, uint8_t type) {
  return static_cast<uint8_t>(std::count_if(packs.begin(), packs.end(),
                                             [&](const TCdTextPack& p) { return p[0] == type; }));
}

// Only hyphens and spaces are dropped and the rest is upper-cased, so other characters remain for
// the callers' checks to reject: "us-abc 12 34567" gives "USABC1234567".
std::string KeepDigitsAndLetters(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '-' || c == ' ') continue;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

void SealPack(TCdTextPack& pack) {
  // The CRC covers the first 16 bytes and is stored high byte first.
  const uint16_t crc = CdTextCrc(pack.data(), 16);
  pack[16] = static_cast<uint8_t>(crc >> 8);
  pack[17] = static_cast<uint8_t>(crc & 0xFF);
}

// Appends the packs of one pack type: the texts of the album and each track,
// each ended by a zero byte, run on through 12-byte payloads.
void AddTextPacks(uint8_t type, const std::vector<std::string>& texts, std::vector<TCdTextPack>& packs) {
  // The texts are joined with their zero ends. For {"AB", "C"} the stream is "AB\0C\0", owner is
  // 0,0,0,1,1 and inText is 0,1,2,0,1.
  std::string stream;
  std::vector<uint8_t> owner;      // the track each byte of the stream belongs to
  std::vector<std::size_t> inText;  // the byte's position within its text
  for (std::size_t track = 0; track < texts.size(); ++track) {
    const std::string& text = texts[track];
    for (std::size_t i = 0; i <= text.size(); ++i) {
      stream += i < text.size() ? text[i] : '\0';
      owner.push_back(static_cast<uint8_t>(track));
      inText.push_back(i);
    }
  }
  for (std::size_t at = 0; at < stream.size(); at += kCdTextPayloadBytes) {
    TCdTextPack pack{};
    pack[0] = type;
    // The track of the first byte in this chunk, even when a later text starts inside it.
    pack[1] = owner[at];
    // This counts on from every pack already in the list, whatever its type, so sequence numbers
    // run through the whole block.
    pack[2] = static_cast<uint8_t>(packs.size());  // block 0 counts from its first pack
    // Block 0, single-byte characters; how much of the text the earlier packs held.
    pack[3] = static_cast<uint8_t>(std::min<std::size_t>(inText[at], 15));
    // The last chunk may be short; its remaining payload bytes stay zero from the
    // value-initialized pack, and decoding reads them as empty texts.
    const std::size_t n = std::min(kCdTextPayloadBytes, stream.size() - at);
    std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), n, pack.begin() + 4);
    packs.push_back(pack);
  }
}

}  // namespace

// This is a CRC-16 with polynomial 0x1021, starting from zero and taking the most significant bit
// first; the result is inverted before it is returned.
uint16_t CdTextCrc(const uint8_t* data, std::size_t length) {
  uint16_t crc = 0;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return static_cast<uint16_t>(~crc);
}

bool CdTextPackCrcOk(const TCdTextPack& pack) {
  const uint16_t crc = CdTextCrc(pack.data(), 16);
  return pack[16] == (crc >> 8) && pack[17] == (crc & 0xFF);
}

std::string ToCdTextLatin1(const std::string& utf8) {
  const std::u16string text = platform::NameFromBytes(utf8);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t ch = text[i];
    // Control characters become spaces, because a zero byte would end the text early and the
    // others have no place in a title.
    if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) {
      out += ' ';
    } else if (ch <= 0xFF) {
      out += static_cast<char>(ch);
    } else if (ch >= 0xD800 && ch <= 0xDBFF) {
      // A character outside the basic plane: one replacement for the pair.
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
      out += '?';
    } else {
      out += Replacement(ch);
    }
  }
  return out;
}

std::string NormalizeIsrc(const std::string& text) {
  const std::string s = KeepDigitsAndLetters(text);
  if (s.size() != 12) return {};
  for (std::size_t i = 0; i < 12; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The first two characters must be letters, the next three letters or digits, and the last
    // seven digits; "USABC1234567" passes, and any other length returns empty.
    const bool ok = i < 2 ? std::isupper(c) != 0 : i < 5 ? std::isalnum(c) != 0 : std::isdigit(c) != 0;
    if (!ok) return {};
  }
  return s;
}

std::string NormalizeUpcEan(const std::string& text) {
  // Only exactly 13 digits are kept, so a 12-digit UPC-A comes back empty.
  const std::string s = KeepDigitsAndLetters(text);
  if (s.size() != 13 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  return s;
}

std::vector<TCdTextPack> BuildCdTextPacks(const TCdTextAlbum& album, bool* tooLong) {
  if (tooLong) *tooLong = false;
  const std::size_t count = album.tracks.size();
  // With no tracks or more than 99 the result is empty, and tooLong stays false.
  if (count == 0 || count > 99) return {};
  std::vector<TCdTextPack> packs;
  auto addType = [&](uint8_t type, std::string albumText, auto trackText) {
    std::vector<std::string> texts{std::move(albumText)};
    // A type is written only when one of its texts is non-empty; an empty track text still takes
    // its zero byte, so later tracks keep their numbers.
    bool any = !texts[0].empty();
    for (const TCdTextTrack& t : album.tracks) {
      texts.push_back(trackText(t));
      any = any || !texts.back().empty();
    }
    if (any) AddTextPacks(type, texts, packs);
  };
  addType(kPackTitle, ToCdTextLatin1(album.title), [](const TCdTextTrack& t) { return ToCdTextLatin1(t.title); });
  addType(kPackPerformer, ToCdTextLatin1(album.performer),
          [](const TCdTextTrack& t) { return ToCdTextLatin1(t.performer); });
  addType(kPackSongwriter, ToCdTextLatin1(album.songwriter),
          [](const TCdTextTrack& t) { return ToCdTextLatin1(t.songwriter); });
  // A code that fails normalization becomes an empty text.
  addType(kPackUpcIsrc, NormalizeUpcEan(album.upcEan), [](const TCdTextTrack& t) { return NormalizeIsrc(t.isrc); });
  if (packs.empty()) return {};
  // For example, 254 text packs plus 3 size packs makes 257, which is over the limit, so nothing
  // is written.
  if (packs.size() + kSizeInfoPacks > kMaxPacksPerBlock) {
    if (tooLong) *tooLong = true;
    return {};
  }

  // The size information: what the block holds, over three packs.
  std::array<uint8_t, 3 * kCdTextPayloadBytes> info{};
  // By the standard layout, byte 0 is the character set, bytes 1 and 2 are the first and last
  // track, bytes 4 to 19 hold the pack count per type, byte 20 holds block 0's last sequence
  // number and byte 28 its language.
  info[0] = kCharsetLatin1;
  info[1] = 1;
  info[2] = static_cast<uint8_t>(count);
  for (uint8_t type = 0x80; type < kPackSizeInfo; ++type) info[4 + (type - 0x80)] = SizeInfoCount(packs, type);
  // Slot 19 counts the size packs themselves, which SizeInfoCount never sees because they are
  // added later.
  info[4 + 15] = kSizeInfoPacks;
  // For example, 10 text packs are numbered 0 to 9 and the size packs 10 to 12, which gives 12.
  info[20] = static_cast<uint8_t>(packs.size() + kSizeInfoPacks - 1);  // last sequence number of block 0
  info[28] = kLanguageEnglish;
  for (uint8_t part = 0; part < kSizeInfoPacks; ++part) {
    TCdTextPack pack{};
    pack[0] = kPackSizeInfo;
    pack[1] = part;
    pack[2] = static_cast<uint8_t>(packs.size());
    std::copy_n(info.begin() + part * kCdTextPayloadBytes, kCdTextPayloadBytes, pack.begin() + 4);
    packs.push_back(pack);
  }
  // Sealing comes last because the CRC must cover every byte already set, including the size
  // packs.
  for (TCdTextPack& pack : packs) SealPack(pack);
  return packs;
}

std::vector<uint8_t> CdTextToSubchannel(const std::vector<TCdTextPack>& packs) {
  std::vector<uint8_t> out;
  out.reserve(packs.size() * 24);
  for (const TCdTextPack& pack : packs) {
    // Each 3 bytes become four 6-bit values: 0xFF, 0x00, 0xFF gives 0x3F, 0x30, 0x03, 0x3F.
    for (std::size_t i = 0; i < kCdTextPackBytes; i += 3) {
      const uint8_t a = pack[i], b = pack[i + 1], c = pack[i + 2];
      out.push_back(static_cast<uint8_t>(a >> 2));
      out.push_back(static_cast<uint8_t>(((a & 0x03) << 4) | (b >> 4)));
      out.push_back(static_cast<uint8_t>(((b & 0x0F) << 2) | (c >> 6)));
      out.push_back(static_cast<uint8_t>(c & 0x3F));
    }
  }
  return out;
}

namespace {

std::string Latin1ToUtf8(const std::string& latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A byte at 0x80 or above takes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

TCdTextAlbum DecodeCdTextPacks(const std::vector<TCdTextPack>& packs) {
  // Each type's payloads in order; its texts follow one another, each ended
  // by a zero byte, the first one the album's, then track by track from the
  // track number of the pack the text begins in.
  struct TStream {
    std::string bytes;
    int firstTrack = -1;
  };
  std::map<uint8_t, TStream> streams;
  for (const TCdTextPack& pack : packs) {
    // A pack with a bad CRC is dropped, and its bytes go missing from the middle of the type's
    // stream.
    if (!CdTextPackCrcOk(pack)) continue;
    // Bits 4 to 6 give the block number and bit 7 marks double-byte text; only block 0 single-byte
    // text is kept.
    if ((pack[3] & 0x70) != 0 || (pack[3] & 0x80) != 0) continue;  // other blocks, double-byte texts
    const uint8_t type = pack[0];
    if (type != kPackTitle && type != kPackPerformer && type != kPackSongwriter && type != kPackUpcIsrc) continue;
    TStream& stream = streams[type];
    // The stream's first text belongs to the track of the first kept pack, with its top bit masked
    // off.
    if (stream.firstTrack < 0) stream.firstTrack = pack[1] & 0x7F;
    // The whole payload is appended, zero padding included; the padding reads as empty texts that
    // are skipped for tracks.
    stream.bytes.append(reinterpret_cast<const char*>(pack.data() + 4), kCdTextPayloadBytes);
  }
  TCdTextAlbum album;
  auto textsOf = [&](uint8_t type, auto&& assign) {
    auto it = streams.find(type);
    if (it == streams.end()) return;
    const std::string& s = it->second.bytes;
    size_t at = 0;
    int track = it->second.firstTrack;
    std::string previous;
    while (at < s.size() && track <= 99) {
      const size_t end = s.find('\0', at);
      // A last text without its zero end is dropped.
      if (end == std::string::npos) break;
      std::string text = s.substr(at, end - at);
      // A lone tab stands for the text before it.
      if (text == "\t") text = previous;
      previous = text;
      assign(track, text);
      ++track;
      at = end + 1;
    }
  };
  auto trackAt = [&](int track) -> TCdTextTrack& {
    // The list grows to the highest track that has text; tracks in between stay empty.
    if (album.tracks.size() < static_cast<size_t>(track)) album.tracks.resize(static_cast<size_t>(track));
    return album.tracks[static_cast<size_t>(track) - 1];
  };
  for (uint8_t type : {kPackTitle, kPackPerformer, kPackSongwriter}) {
    textsOf(type, [&](int track, const std::string& latin1) {
      const std::string text = Latin1ToUtf8(latin1);
      if (track == 0) {
        (type == kPackTitle ? album.title : type == kPackPerformer ? album.performer : album.songwriter) = text;
      } else if (!text.empty()) {
        TCdTextTrack& t = trackAt(track);
        (type == kPackTitle ? t.title : type == kPackPerformer ? t.performer : t.songwriter) = text;
      }
    });
  }
  textsOf(kPackUpcIsrc, [&](int track, const std::string& code) {
    if (track == 0) {
      album.upcEan = NormalizeUpcEan(code);
    } else if (!code.empty()) {
      trackAt(track).isrc = NormalizeIsrc(code);
    }
  });
  return album;
}

}  // namespace qmk::audio
