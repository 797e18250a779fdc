// El Torito: accepted image sizes, the boot record and catalog, the
// component's property rules and the image's place in the stream.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "engine/boot/boot_image.h"
#include "engine/component/disc_forge_pro.h"
#include "engine/iso/header.h"
#include "engine/iso/layout.h"
#include "engine_test_util.h"
#include "platform/text_codec.h"
#include "stream_runner.h"
#include "udf_test_util.h"

using namespace qmk::engine;
using qmk::platform::Utf8ToUtf16;
using qmk::test::TTempDir;
using qmk::test::U16;
using qmk::test::U32;

namespace {

// Creates an empty file and grows it to `size` bytes with resize_file, so only the length matters
// to the boot code. Returns the path as UTF-16, the form SetBootImage takes.
std::u16string MakeImage(const TTempDir& tmp, const std::string& name, uint64_t size) {
  const std::string path = tmp / name;
  qmk::test::WriteFile(path, "");
  std::filesystem::resize_file(path, size);
  return Utf8ToUtf16(path);
}

// Points at sector `s` of the built header. The 2048ull keeps the multiplication in 64 bits.
const uint8_t* Sector(const TImageBuilder& b, uint32_t s) {
  return b.header.data() + s * 2048ull;
}

// Each accepted size maps to an El Torito media type and a sector count. The 2048-byte image uses
// type 0 with count 4, in 512-byte units (4 × 512 = 2048). The three floppy sizes use count 1;
// e.g. 1474560 / 2048 = 720 sectors of file data moved back.
TEST(ElTorito, ImageSizeChoosesMediaTypeAndItsSectors) {
  struct TCase {
    uint64_t size;
    uint8_t mediaType;
    uint16_t count;
    uint32_t sectors;
  } cases[] = {{2048, 0, 4, 1}, {1228800, 1, 1, 600}, {1474560, 2, 1, 720}, {2949120, 3, 1, 1440}};
  // Runs every case with session start 0 and 5000. The boot record pointer and the catalog's image
  // address must both shift by S.
  for (uint32_t S : {0u, 5000u}) {
    for (const TCase& c : cases) {
      TTempDir tmp;
      TImageBuilder b;
      ASSERT_TRUE(boot::SetBootImage(b, MakeImage(tmp, "boot.img", c.size)));
      EXPECT_EQ(b.bootImageSize, c.size);
      CreateEntry(b, b.root, qmk::test::FindRecord(u"a.txt", 100), true, 0, nullptr);
      iso::ComputeLayout(b);
      const TLayout& L = b.layout;
      // The boot record takes sector 17, which pushes Joliet to 18 and the terminator to 19. The
      // path tables therefore start at 20, not 19 as in a volume without a boot image.
      EXPECT_EQ(L.primaryPathTableL, 20u);
      EXPECT_EQ(L.bootCatalogSector, 26u);  // after both trees' root directories
      EXPECT_EQ(L.bootImageSector, 150u);
      EXPECT_EQ(L.fileDataStart, 150u + c.sectors);
      b.layout.sessionStart = S;
      ASSERT_TRUE(iso::BuildHeader(b));
      // The header covers sectors 0–149 only; the boot image at 150 and the files are streamed
      // after it.
      ASSERT_EQ(b.header.size(), 150u * 2048);

      EXPECT_EQ(Sector(b, 16)[0], 1);
      const uint8_t* record = Sector(b, 17);
      EXPECT_EQ(record[0], 0);
      // 29 bytes: the version-1 "CD001" tag (6 bytes) followed by the 23-character identifier.
      // Byte 30 must be the zero padding after it.
      EXPECT_EQ(0, std::memcmp(record + 1,
                               "CD001\x01"
                               "EL TORITO SPECIFICATION",
                               29));
      EXPECT_EQ(record[30], 0);
      EXPECT_EQ(U32(record + 71), S + 26);
      EXPECT_EQ(Sector(b, 18)[0], 2);    // Joliet
      EXPECT_EQ(Sector(b, 19)[0], 255);  // terminator

      const uint8_t* catalog = Sector(b, 26);
      uint16_t sum = 0;
      // The validation entry is valid only if its sixteen 16-bit words sum to 0 modulo 65536.
      for (int i = 0; i < 32; i += 2) sum = static_cast<uint16_t>(sum + U16(catalog + i));
      EXPECT_EQ(sum, 0);
      EXPECT_EQ(catalog[0], 1);
      EXPECT_EQ(catalog[1], 0);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(catalog + 4), 24),
                std::string("DiscForge CD/DVD Burner\0", 24));
      EXPECT_EQ(catalog[30], 0x55);
      EXPECT_EQ(catalog[31], 0xAA);
      // The initial entry starts at 32: 0x88 marks it bootable. A load segment of 0 at 34 leaves
      // the default, and the image address at 40 is absolute.
      EXPECT_EQ(catalog[32], 0x88);
      EXPECT_EQ(catalog[33], c.mediaType);
      EXPECT_EQ(U16(catalog + 34), 0);
      EXPECT_EQ(U16(catalog + 38), c.count);
      EXPECT_EQ(U32(catalog + 40), S + 150);
    }
  }
}

// Two behaviours differ here. boot::SetBootImage with a rejected path (a 1000-byte file, a missing
// file, a folder) returns false and also drops the image set before it. The component's
// SetBootImage instead ignores rejected or empty paths and keeps its current image.
TEST(ElTorito, EngineRemovesAndPropertyIgnoresWhatIsNotABootImage) {
  TTempDir tmp;
  const std::u16string good = MakeImage(tmp, "good.img", 2048);
  const std::u16string floppy = MakeImage(tmp, "floppy.img", 1474560);
  const std::u16string odd = MakeImage(tmp, "odd.img", 1000);
  const std::u16string missing = Utf8ToUtf16(tmp / "missing.img");
  std::filesystem::create_directory(tmp / "folder.img");
  const std::u16string folder = Utf8ToUtf16(tmp / "folder.img");

  TImageBuilder b;
  for (const auto& bad : {odd, missing, folder}) {
    ASSERT_TRUE(boot::SetBootImage(b, good));
    EXPECT_FALSE(boot::SetBootImage(b, bad));
    EXPECT_TRUE(b.bootImagePath.empty());
    EXPECT_EQ(b.bootImageSize, 0u);
  }
  ASSERT_TRUE(boot::SetBootImage(b, good));
  // An empty path is not an error: it returns true and removes the boot image.
  EXPECT_TRUE(boot::SetBootImage(b, u""));
  EXPECT_TRUE(b.bootImagePath.empty());

  TDiscForgePro forge;
  EXPECT_TRUE(forge.BootImage().empty());
  EXPECT_FALSE(forge.UDFBridge());
  forge.SetBootImage(good);
  EXPECT_EQ(forge.BootImage(), good);
  for (const auto& ignored : {odd, missing, folder, std::u16string()}) {
    forge.SetBootImage(ignored);
    EXPECT_EQ(forge.BootImage(), good);
  }
  forge.SetBootImage(floppy);
  EXPECT_EQ(forge.BootImage(), floppy);
  EXPECT_EQ(forge.Builder().bootImageSize, 1474560u);
  forge.Clear();
  EXPECT_TRUE(forge.BootImage().empty());
}

// With the UDF bridge on, the layout places the UDF entry area right after the one-sector boot
// image and the file data after that area. The stream must match those sectors byte for byte.
TEST(ElTorito, BootImageIsStreamedBeforeTheUdfEntriesAndTheFiles) {
  TTempDir tmp;
  const std::string bootBytes = qmk::test::MakeBytes(2048, 11);
  qmk::test::WriteFile(tmp / "boot.img", bootBytes);
  const std::string fileBytes = qmk::test::MakeBytes(5000, 12);
  qmk::test::WriteFile(tmp / "f.bin", fileBytes);

  TImageBuilder b;
  b.udfBridge = true;
  ASSERT_TRUE(boot::SetBootImage(b, Utf8ToUtf16(tmp / "boot.img")));
  ASSERT_TRUE(AddFile(b, u"\\", Utf8ToUtf16(tmp / "f.bin"), u"", u"f.bin").Added());
  iso::ComputeLayout(b);
  const TLayout& L = b.layout;
  EXPECT_EQ(b.udf.entryAreaStart, L.bootImageSector + 1);
  EXPECT_EQ(L.fileDataStart, b.udf.entryAreaStart + b.udf.entrySectors);

  qmk::test::TStreamRunner run(b);
  ASSERT_TRUE(run.Run());
  EXPECT_FALSE(run.failed);
  ASSERT_EQ(run.bytes.size(), L.volumeSize * 2048ull);
  EXPECT_EQ(run.bytes.substr(L.bootImageSector * 2048ull, 2048), bootBytes);
  // The first entry-area sector must carry tag 261, with the location value TagIs is given, that
  // sector less 257.
  EXPECT_TRUE(qmk::test::TagIs(
      reinterpret_cast<const uint8_t*>(run.bytes.data()) + b.udf.entryAreaStart * 2048ull, 261,
      b.udf.entryAreaStart - 257));
  // File entries hold startSector relative to fileDataStart, so the absolute sector is their sum.
  EXPECT_EQ(
      run.bytes.substr((L.fileDataStart + b.files[0]->startSector) * 2048ull, fileBytes.size()),
      fileBytes);
}

// SetBootImage and ComputeLayout succeed while the file exists. Deleting it before streaming makes
// the write fail, and the error names the path between backslashes.
TEST(ElTorito, BootImageThatVanishedStopsTheWriteWithItsPath) {
  TTempDir tmp;
  qmk::test::WriteFile(tmp / "boot.img", std::string(2048, 'b'));
  TImageBuilder b;
  ASSERT_TRUE(boot::SetBootImage(b, Utf8ToUtf16(tmp / "boot.img")));
  iso::ComputeLayout(b);
  std::filesystem::remove(tmp / "boot.img");
  qmk::test::TStreamRunner run(b);
  run.Run();
  EXPECT_TRUE(run.failed);
  EXPECT_EQ(run.Job().ErrorText(run.Job().TakeError()),
            "Error opening file \\" + (tmp / "boot.img") + "\\");
}

}  // namespace
