// CD-Text packs: CRC, numbering, text layout, size information, character
// set and the sub-channel form.
#include "audio/cd/cd_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qmk::audio {
namespace {

TCdTextPack Pack(std::initializer_list<int> bytes) {
  TCdTextPack p{};
  size_t i = 0;
  for (int b : bytes) p[i++] = static_cast<uint8_t>(b);
  return p;
}

// The texts of one pack type for the album and three tracks, read back from
// the packs by their zero terminators (the zeros after them are padding).
std::vector<std::string> TextsOf(const std::vector<TCdTextPack>& packs, uint8_t type) {
  std::string stream;
  for (const TCdTextPack& p : packs)
    if (p[0] == type) stream.append(reinterpret_cast<const char*>(p.data() + 4), 12);
  std::vector<std::string> texts;
  size_t at = 0;
  while (at < stream.size() && texts.size() < 4) {
    const size_t end = stream.find('\0', at);
    if (end == std::string::npos) break;
    texts.push_back(stream.substr(at, end - at));
    at = end + 1;
  }
  return texts;
}

TEST(CdTextTest, CrcOfPublishedPacks) {
  // Packs as found on pressed discs: the last two bytes are the stored CRC.
  const TCdTextPack published[] = {
      Pack({0x8f, 0x00, 0x2a, 0x00, 0x01, 0x01, 0x03, 0x00, 0x06, 0x05, 0x04, 0x05, 0x07, 0x06, 0x01, 0x02, 0x48, 0x65}),
      Pack({0x8f, 0x01, 0x2b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x03, 0x2c, 0x00, 0x00, 0x00, 0xc0, 0x20}),
      Pack({0x8f, 0x02, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x45}),
      Pack({0x88, 0x00, 0x23, 0x00, 0x01, 0x0e, 0x00, 0x3f, 0x02, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x00}),
  };
  for (const TCdTextPack& p : published) {
    EXPECT_TRUE(CdTextPackCrcOk(p)) << int(p[0]) << "/" << int(p[2]);
    TCdTextPack broken = p;
    broken[7] ^= 0x01;
    EXPECT_FALSE(CdTextPackCrcOk(broken));
  }
}

TEST(CdTextTest, AlbumAndTracksRunThroughNumberedPacks) {
  TCdTextAlbum album;
  album.title = "A Long Album Title";  // 18 characters: the album text spans two packs
  album.performer = "The Band";
  album.upcEan = "4006381333931";
  album.tracks = {{"One", "", "Writer", "DE-A12-24-00001"},
                  {"Second Track Of The Disc", "Guest", "", "not an isrc"},
                  {"3", "", "", ""}};
  const std::vector<TCdTextPack> packs = BuildCdTextPacks(album);
  ASSERT_FALSE(packs.empty());

  for (size_t i = 0; i < packs.size(); ++i) {
    EXPECT_EQ(packs[i][2], i) << "sequence number of pack " << i;
    EXPECT_TRUE(CdTextPackCrcOk(packs[i])) << "pack " << i;
    EXPECT_EQ(packs[i][3] & 0xF0, 0) << "block 0, single-byte characters";
    if (i > 0) {
      EXPECT_LE(packs[i - 1][0], packs[i][0]) << "pack types ascend";
    }
  }
  EXPECT_EQ(TextsOf(packs, kPackTitle), (std::vector<std::string>{"A Long Album Title", "One", "Second Track Of The Disc", "3"}));
  EXPECT_EQ(TextsOf(packs, kPackPerformer), (std::vector<std::string>{"The Band", "", "Guest", ""}));
  EXPECT_EQ(TextsOf(packs, kPackSongwriter), (std::vector<std::string>{"", "Writer", "", ""}));
  EXPECT_EQ(TextsOf(packs, kPackUpcIsrc), (std::vector<std::string>{"4006381333931", "DEA122400001", "", ""}));

  // Title packs: "A Long Album Title" and its zero take pack 0 and 7 bytes of
  // pack 1, so pack 1 starts at character 12 of the album text (track 0);
  // "One" ends pack 1 and pack 2 starts 1 character into "Second Track Of
  // The Disc" (track 2), pack 3 13 characters into it.
  ASSERT_EQ(packs[0][0], kPackTitle);
  EXPECT_EQ(packs[0][1], 0);
  EXPECT_EQ(packs[0][3], 0);
  EXPECT_EQ(packs[1][1], 0);
  EXPECT_EQ(packs[1][3], 12);
  EXPECT_EQ(packs[2][1], 2);
  EXPECT_EQ(packs[2][3], 1);
  EXPECT_EQ(packs[3][1], 2);
  EXPECT_EQ(packs[3][3], 13);
  EXPECT_EQ(packs[4][1], 3) << "the last title pack begins with track 3's text";

  // Size information: three packs numbered 0, 1, 2 and a 36-byte record.
  ASSERT_GE(packs.size(), 3u);
  std::vector<uint8_t> info;
  for (size_t i = packs.size() - 3; i < packs.size(); ++i) {
    EXPECT_EQ(packs[i][0], kPackSizeInfo);
    EXPECT_EQ(packs[i][1], i - (packs.size() - 3));
    info.insert(info.end(), packs[i].begin() + 4, packs[i].begin() + 16);
  }
  std::map<int, int> counts;
  for (const TCdTextPack& p : packs) ++counts[p[0]];
  EXPECT_EQ(info[0], 0x00) << "ISO 8859-1";
  EXPECT_EQ(info[1], 1);
  EXPECT_EQ(info[2], 3);
  for (int type = 0x80; type <= 0x8F; ++type) EXPECT_EQ(info[4 + type - 0x80], counts[type]) << type;
  EXPECT_EQ(info[20], packs.size() - 1);
  EXPECT_EQ(info[28], 0x09) << "English";
}

TEST(CdTextTest, NothingToWriteAndTooMuchToWrite) {
  TCdTextAlbum empty;
  empty.tracks.resize(2);
  EXPECT_TRUE(BuildCdTextPacks(empty).empty());
  // A pack type is left out when neither album nor tracks have a text of it.
  TCdTextAlbum titles;
  titles.tracks = {{"a", "", "", ""}};
  for (const TCdTextPack& p : BuildCdTextPacks(titles)) EXPECT_TRUE(p[0] == kPackTitle || p[0] == kPackSizeInfo);

  TCdTextAlbum huge;
  huge.tracks.assign(99, TCdTextTrack{std::string(40, 'x'), "", "", ""});
  bool tooLong = false;
  EXPECT_TRUE(BuildCdTextPacks(huge, &tooLong).empty());
  EXPECT_TRUE(tooLong);
}

TEST(CdTextTest, Latin1WithSafeReplacement) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Caf\xC3\xA9 M\xC3\xBCller", "Caf\xE9 M\xFCller"},          // in the set
      {"Dvo\xC5\x99\xC3\xA1k \xC5\x81\xC3\xB3""d\xC5\xBA", "Dvor\xE1k L\xF3""dz"},  // marks dropped
      {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},                           // no Latin form
      {"\xF0\x9F\x8E\xB5 x", "? x"},                                // one mark for a pair
      {"a\tb\nc", "a b c"},                                         // controls are blanks
      {"\xE2\x80\x9CQuote\xE2\x80\x9D \xE2\x80\x93 it\xE2\x80\x99s", "\"Quote\" - it's"},
      {"\x80 5", "EUR 5"},  // not UTF-8: read as Windows-1252
  };
  for (const auto& c : cases) EXPECT_EQ(ToCdTextLatin1(c.in), c.out) << c.in;
}

TEST(CdTextTest, IsrcAndCatalogueNumbers) {
  const struct {
    std::string in, isrc, ean;
  } cases[] = {
      {"USRC17607839", "USRC17607839", ""},
      {"us-rc1-76-07839", "USRC17607839", ""},
      {"GB-AAA-99-12345", "GBAAA9912345", ""},
      {"12RC17607839", "", ""},  // country must be letters
      {"USRC1760783", "", ""},   // too short
      {"USRC176078X9", "", ""},  // the number is digits
      {"4006381333931", "", "4006381333931"},
      {"4 006381 333931", "", "4006381333931"},
      {"400638133393", "", ""},  // 12 digits: a UPC needs its leading 0
      {"40063813339A1", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeIsrc(c.in), c.isrc) << c.in;
    EXPECT_EQ(NormalizeUpcEan(c.in), c.ean) << c.in;
  }
}

TEST(CdTextTest, SubchannelCarriesSixBitsPerByte) {
  const TCdTextPack pack =
      Pack({0x8F, 0x00, 0x2A, 0x00, 0x01, 0x01, 0x03, 0x00, 0x06, 0x05, 0x04, 0x05, 0x07, 0x06, 0x01, 0x02, 0x48, 0x65});
  const std::vector<uint8_t> expected = {0x23, 0x30, 0x00, 0x2A, 0x00, 0x00, 0x04, 0x01, 0x00, 0x30, 0x00, 0x06,
                                         0x01, 0x10, 0x10, 0x05, 0x01, 0x30, 0x18, 0x01, 0x00, 0x24, 0x21, 0x25};
  EXPECT_EQ(CdTextToSubchannel({pack}), expected);
}

}  // namespace
}  // namespace qmk::audio
