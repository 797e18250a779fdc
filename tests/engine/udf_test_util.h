// An independent reader of the UDF structures the engine writes, for the
// tests: tag checks (checksum, CRC, location), file entries and file
// identifiers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qmk::test {

inline uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t U32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t U64(const uint8_t* p) {
  return U32(p) | static_cast<uint64_t>(U32(p + 4)) << 32;
}

// CRC-CCITT bit by bit (polynomial 1021h, initial 0).
inline uint16_t BitCrc(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint16_t>(p[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Checks a descriptor tag: identifier, version 2, checksum, CRC, location.
inline ::testing::AssertionResult TagIs(const uint8_t* d, uint16_t id, uint32_t location) {
  uint8_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    if (i != 4) sum = static_cast<uint8_t>(sum + d[i]);
  }
  const uint16_t crcLength = U16(d + 10);
  if (U16(d) != id)
    return ::testing::AssertionFailure() << "tag " << U16(d) << " instead of " << id;
  if (U16(d + 2) != 2) return ::testing::AssertionFailure() << "version " << U16(d + 2);
  if (d[4] != sum) return ::testing::AssertionFailure() << "checksum of tag " << id;
  if (U16(d + 8) != BitCrc(d + 16, crcLength))
    return ::testing::AssertionFailure() << "CRC of tag " << id;
  if (U32(d + 12) != location) {
    return ::testing::AssertionFailure()
           << "tag " << id << " at " << U32(d + 12) << " instead of " << location;
  }
  return ::testing::AssertionSuccess();
}

struct TUdfExtent {
  uint32_t length;
  uint32_t position;
};

// The short allocation descriptors of a file entry, up to the first empty one.
inline std::vector<TUdfExtent> EntryExtents(const uint8_t* fe) {
  std::vector<TUdfExtent> out;
  const uint32_t lengthEa = U32(fe + 168), lengthAd = U32(fe + 172);
  for (uint32_t off = 176 + lengthEa; off + 8 <= 176 + lengthEa + lengthAd; off += 8) {
    uint32_t length = U32(fe + off) & 0x3FFFFFFF;
    if (length == 0) break;
    out.push_back({length, U32(fe + off + 4)});
  }
  return out;
}

struct TUdfIdentifier {
  uint32_t offset;  // within the directory data
  uint8_t characteristics;
  std::string identifier;  // raw bytes, compression ID included
  uint32_t icbLbn;
  uint32_t size;
};

// Walks the file identifiers of `bytes` bytes of directory data whose first
// sector has logical block `firstLbn`, checking each tag.
inline std::vector<TUdfIdentifier> ReadIdentifiers(const uint8_t* data, uint32_t bytes,
                                                   uint32_t firstLbn) {
  std::vector<TUdfIdentifier> out;
  uint32_t pos = 0;
  while (pos < bytes) {
    const uint8_t* f = data + pos;
    EXPECT_TRUE(TagIs(f, 257, firstLbn + pos / 2048)) << "identifier at " << pos;
    const uint32_t lengthFi = f[19], lengthIu = U16(f + 36);
    const uint32_t size = 4 * ((38 + lengthIu + lengthFi + 3) / 4);
    EXPECT_EQ(U16(f + 10), size - 16);
    out.push_back({pos, f[18],
                   std::string(reinterpret_cast<const char*>(f + 38 + lengthIu), lengthFi),
                   U32(f + 24), size});
    pos += size;
  }
  EXPECT_EQ(pos, bytes);
  return out;
}

// Compression ID 16 and big-endian UTF-16.
inline std::string Wide(const std::u16string& s) {
  std::string out(1, '\x10');
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c >> 8));
    out.push_back(static_cast<char>(c & 0xFF));
  }
  return out;
}

}  // namespace qmk::test

namespace qmk::test {

// Reads a whole UDF tree the way a reader that knows the session does: from
// the anchor at `anchorSector` to the main volume descriptor sequence, the
// partition and the file set, then every folder depth first. Returns path ->
// bytes ("/" suffix for empty folders); names are decoded as Latin-1 (ID 8)
// or UTF-16 turned into UTF-8 (ID 16). Every tag on the way is checked.
inline std::map<std::string, std::string> ReadUdfTree(const std::string& disc,
                                                      uint32_t anchorSector) {
  std::map<std::string, std::string> files;
  const uint64_t sectors = disc.size() / 2048;
  auto at = [&](uint64_t s) -> const uint8_t* {
    if (s >= sectors) {
      ADD_FAILURE() << "sector " << s << " beyond the disc";
      static const uint8_t zeros[2048] = {};
      return zeros;
    }
    return reinterpret_cast<const uint8_t*>(disc.data()) + s * 2048;
  };
  const uint8_t* anchor = at(anchorSector);
  EXPECT_TRUE(TagIs(anchor, 2, anchorSector));
  const uint32_t sequence = U32(anchor + 20);
  uint32_t partitionStart = 0, fileSetLbn = 0;
  for (uint32_t s = sequence; s < sequence + 16; ++s) {
    const uint8_t* d = at(s);
    if (U16(d) == 5) {
      EXPECT_TRUE(TagIs(d, 5, s));
      partitionStart = U32(d + 188);
    } else if (U16(d) == 6) {
      EXPECT_TRUE(TagIs(d, 6, s));
      fileSetLbn = U32(d + 252);
    } else if (U16(d) == 8) {
      break;
    }
  }
  EXPECT_NE(partitionStart, 0u);
  auto block = [&](uint32_t lbn) { return at(static_cast<uint64_t>(partitionStart) + lbn); };
  const uint8_t* fsd = block(fileSetLbn);
  EXPECT_TRUE(TagIs(fsd, 256, fileSetLbn));

  auto readData = [&](uint32_t entryLbn, bool& folder) {
    const uint8_t* fe = block(entryLbn);
    EXPECT_TRUE(TagIs(fe, 261, entryLbn));
    folder = fe[27] == 4;
    std::string data;
    for (const TUdfExtent& e : EntryExtents(fe)) {
      for (uint32_t done = 0; done < e.length; done += 2048) {
        uint32_t n = e.length - done < 2048 ? e.length - done : 2048;
        data.append(reinterpret_cast<const char*>(block(e.position + done / 2048)), n);
      }
    }
    EXPECT_EQ(data.size(), U64(fe + 56));
    return std::make_pair(data, EntryExtents(fe).empty() ? 0u : EntryExtents(fe)[0].position);
  };
  auto decode = [](const std::string& id) {
    std::string out;
    auto put = [&](uint32_t c) {
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
      } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    };
    if (!id.empty() && id[0] == 8) {
      for (size_t i = 1; i < id.size(); ++i) put(static_cast<uint8_t>(id[i]));
    } else {
      for (size_t i = 1; i + 1 < id.size(); i += 2) {
        uint32_t c = static_cast<uint8_t>(id[i]) << 8 | static_cast<uint8_t>(id[i + 1]);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < id.size()) {
          uint32_t low = static_cast<uint8_t>(id[i + 2]) << 8 | static_cast<uint8_t>(id[i + 3]);
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        }
        put(c);
      }
    }
    return out;
  };

  std::vector<std::pair<uint32_t, std::string>> pending = {{U32(fsd + 404), ""}};
  while (!pending.empty()) {
    auto [entryLbn, prefix] = pending.back();
    pending.pop_back();
    bool folder = false;
    auto [data, dataLbn] = readData(entryLbn, folder);
    auto ids = ReadIdentifiers(reinterpret_cast<const uint8_t*>(data.data()),
                               static_cast<uint32_t>(data.size()), dataLbn);
    if (ids.size() == 1 && !prefix.empty()) files[prefix] = "";
    for (const auto& id : ids) {
      if (id.characteristics & 0x08) continue;  // parent
      const std::string path = prefix + decode(id.identifier);
      if (id.characteristics & 0x02) {
        pending.push_back({id.icbLbn, path + "/"});
      } else {
        bool isFolder = true;
        files[path] = readData(id.icbLbn, isFolder).first;
        EXPECT_FALSE(isFolder) << path;
      }
    }
  }
  return files;
}

}  // namespace qmk::test
