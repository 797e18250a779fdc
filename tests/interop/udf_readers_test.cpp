// Images with the UDF bridge read back by independent UDF readers (7-Zip's
// UDF handler and udfinfo): every file of the UDF tree must be the source's,
// and the ISO 9660 tree must hold the same data.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../engine/engine_test_util.h"
#include "../engine/stream_runner.h"
#include "../engine/udf_test_util.h"
#include "engine/iso/layout.h"
#include "platform/text_codec.h"
#include "process_util.h"
#include "tree_files.h"

namespace fs = std::filesystem;
using qmk::test::RunProgram;
using qmk::test::TTempDir;

namespace {

using qmk::test::TFiles;
using qmk::test::ReadBack;
using qmk::test::Contents;
using qmk::test::Prefixed;

// The source tree. Names over 106 characters never come from the
// compilation (it cuts them), so only trees handed to the engine directly
// carry them.
TFiles MakeTree(const std::string& root, bool longNames = false) {
  TFiles files;
  auto add = [&](const std::string& rel, const std::string& data) {
    qmk::test::WriteFile(root + "/" + rel, data);
    files[rel] = data;
  };
  std::string deep = "Nested";
  for (int i = 1; i <= 8; ++i) deep += "/L" + std::to_string(i);
  add(deep + "/deep.txt", "eight folders down\n");
  fs::create_directories(root + "/Empty Folder");
  files["Empty Folder/"] = "";
  add("empty.dat", "");
  const std::pair<const char*, size_t> sizes[] = {
      {"one_byte.bin", 1},   {"s2048.bin", 2048},   {"s2049.bin", 2049},
      {"s65536.bin", 65536}, {"s65537.bin", 65537}, {"few_mb.bin", 3 * 1048576 + 123}};
  uint32_t seed = 1;
  for (auto [name, size] : sizes)
    add(std::string("sizes/") + name, qmk::test::MakeBytes(size, seed++));
  // Identifier sizes around the one-byte limits: 107 and 127 characters with
  // compression ID 16, 150 and 217 with ID 8.
  if (longNames) {
    for (size_t n : {107u, 127u, 150u, 217u})
      add("long/" + std::string(n - 4, 'n') + ".txt", std::to_string(n));
    add("long/" + std::string(120, 'x') + "/inside.txt", "in a folder of 120 characters");
  }
  // A folder with enough entries for several sectors of directory data.
  for (int i = 0; i < 120; ++i)
    add("many/entry number " + std::to_string(i) + ".txt", std::to_string(i));
  add("Gr\xC3\xBC\xC3\x9F"
      "e.txt",
      "umlaut\n");
  add("\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt", "cjk\n");
  add("\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0.txt", "cyrillic\n");
  add("emoji \xF0\x9F\x98\x80.txt", "outside the basic plane\n");
  return files;
}

std::string Keys(const TFiles& f) {
  std::string all;
  for (const auto& kv : f) all += kv.first + "\n";
  return all;
}

void BuildImage(const std::vector<std::string>& options, const std::string& src,
                const std::string& image) {
  std::vector<std::string> argv = {qmk::test::ToolPath("quillmark-cli"), "--quiet", "mkiso", "-o",
                                   image};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(src);
  auto r = RunProgram(argv);
  ASSERT_EQ(r.status, 0) << r.err;
}

// udfinfo's "key=value" lines.
std::map<std::string, std::string> UdfInfo(const std::string& image,
                                           std::vector<std::string> extra = {},
                                           const std::string& allowedWarning = {}) {
  std::vector<std::string> argv = {"udfinfo"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(image);
  auto r = RunProgram(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, allowedWarning);
  std::map<std::string, std::string> values;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos && line.compare(0, 6, "start=") != 0)
      values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

size_t CountFiles(const TFiles& f) {
  return std::count_if(f.begin(), f.end(), [](const auto& kv) { return kv.first.back() != '/'; });
}

TEST(UdfReaders, UdfTreeHoldsEverySourceFileAndTheIsoTreesData) {
  struct TVariant {
    std::vector<std::string> options;
    const char* name;
  };
  TTempDir tmp;
  const TFiles source = MakeTree(tmp / "data");
  const TFiles expected = Prefixed(source, "data/");
  const std::string noEmulation = tmp / "boot.img";
  qmk::test::WriteFile(noEmulation, qmk::test::MakeBytes(2048, 99));
  const TVariant variants[] = {
      {{"--udf"}, "joliet"},
      {{"--udf", "--no-joliet", "--iso9660-1999"}, "iso9660-1999"},
      {{"--udf", "--boot", noEmulation, "--volume-id", "Bridge test"}, "boot"}};
  for (const TVariant& v : variants) {
    SCOPED_TRACE(v.name);
    const std::string image = tmp / (std::string(v.name) + ".iso");
    BuildImage(v.options, tmp / "data", image);

    const std::string udfOut = tmp / (std::string(v.name) + "-udf");
    auto x = RunProgram({"7zz", "x", "-y", "-tudf", "-o" + udfOut, image});
    ASSERT_EQ(x.status, 0) << x.out << x.err;
    const TFiles udf = ReadBack(udfOut);
    EXPECT_EQ(udf.size(), expected.size()) << "got:\n"
                                           << Keys(udf) << "wanted:\n"
                                           << Keys(expected);
    for (const auto& [path, data] : expected) {
      auto found = udf.find(path);
      ASSERT_NE(found, udf.end()) << "the UDF tree lost " << path;
      EXPECT_TRUE(found->second == data) << "the UDF tree changed " << path;
    }

    // Our own session-aware reader agrees with 7-Zip.
    EXPECT_TRUE(Prefixed(qmk::test::ReadUdfTree(qmk::test::ReadFile(image), 256), "") == udf);

    // The ISO 9660 tree lists the same data (names may be cut there); 7-Zip
    // shows the boot image there as a file of its own.
    const std::string isoOut = tmp / (std::string(v.name) + "-iso");
    ASSERT_EQ(RunProgram({"7zz", "x", "-y", "-tiso", "-o" + isoOut, image}).status, 0);
    TFiles iso = ReadBack(isoOut);
    for (auto it = iso.begin(); it != iso.end();) {
      if (it->first.rfind("[BOOT]/", 0) == 0) {
        EXPECT_EQ(it->second, qmk::test::ReadFile(noEmulation)) << it->first;
        it = iso.erase(it);
      } else {
        ++it;
      }
    }
    EXPECT_EQ(Contents(iso), Contents(udf));

    auto info = UdfInfo(image);
    EXPECT_EQ(info["udfrev"], "1.50");
    EXPECT_EQ(info["integrity"], "closed");
    EXPECT_EQ(info["accesstype"], "readonly");
    EXPECT_EQ(info["numfiles"], std::to_string(CountFiles(source)));
    EXPECT_EQ(info["numdirs"], "15");  // root, data and 13 folders below it
    EXPECT_EQ(info["impid"], "*Kelvinworks ForgeUDF");
    EXPECT_EQ(std::stoull(info["blocks"]) * 2048, fs::file_size(image));
    if (std::string(v.name) == "boot") {
      EXPECT_EQ(info["label"], "Bridge test");
    }
  }
}

// A volume laid out for a later session: everything it writes is addressed
// from its session start, and its partition reaches back to sector 257, so
// a reader that finds its anchors reads it whole.
TEST(UdfReaders, LaterSessionVolumeIsReadThroughItsOwnAnchors) {
  TTempDir tmp;
  const TFiles source = MakeTree(tmp / "data", true);
  // The first session: a volume of its own, as on a multisession disc.
  BuildImage({"--udf", "--volume-id", "First"}, tmp / "data/sizes", tmp / "first.iso");
  const uint64_t firstBytes = fs::file_size(tmp / "first.iso");
  const uint32_t sessionStart = static_cast<uint32_t>(firstBytes / 2048) + 1000;  // past a gap

  qmk::engine::TImageBuilder b;
  b.udfBridge = true;
  b.volumeId16 = u"Second";
  b.volumeId8 = "Second";
  for (const auto& [rel, data] : source) {
    if (rel.back() == '/') continue;
    fs::path p(rel);
    std::u16string folder = u"\\";
    for (const auto& part : p.parent_path()) {
      qmk::engine::CreateFolder(b, folder, qmk::platform::Utf8ToUtf16(part.string()));
      folder += qmk::platform::Utf8ToUtf16(part.string()) + u"\\";
    }
    ASSERT_TRUE(qmk::engine::AddFile(b, folder, qmk::platform::Utf8ToUtf16(tmp / ("data/" + rel)),
                                     u"", qmk::platform::Utf8ToUtf16(p.filename().string()))
                    .Added())
        << rel;
  }
  qmk::engine::iso::ComputeLayout(b);
  b.layout.sessionStart = sessionStart;
  qmk::test::TStreamRunner run(b);
  ASSERT_TRUE(run.Run());
  ASSERT_FALSE(run.failed);

  // The disc as a reader sees it: the first session, a gap, the second.
  const std::string disc = tmp / "disc.img";
  fs::copy_file(tmp / "first.iso", disc);
  fs::resize_file(disc, sessionStart * 2048ull);
  {
    std::ofstream out(disc, std::ios::binary | std::ios::app);
    out.write(run.bytes.data(), static_cast<std::streamsize>(run.bytes.size()));
  }

  // The partition starts at 257 so that it still holds the first session's
  // files; it therefore also spans this session's descriptors.
  auto info = UdfInfo(disc, {"--startblock=" + std::to_string(sessionStart)},
                      "udfinfo: Warning: Partition Space overlaps with other blocks\n");
  EXPECT_EQ(info["label"], "Second");
  EXPECT_EQ(info["numfiles"], std::to_string(CountFiles(source)));
  EXPECT_EQ(info["numdirs"], "15");
  EXPECT_EQ(info["integrity"], "closed");
  EXPECT_EQ(std::stoull(info["blocks"]) * 2048, fs::file_size(disc));

  // Read from this session's closing anchor, the way a reader that knows
  // the last session does, every file comes back.
  const std::string discBytes = qmk::test::ReadFile(disc);
  const uint32_t lastSector = static_cast<uint32_t>(discBytes.size() / 2048) - 1;
  for (uint32_t anchor : {sessionStart + 256, lastSector}) {
    TFiles got = qmk::test::ReadUdfTree(discBytes, anchor);
    TFiles want = source;
    want.erase("Empty Folder/");
    EXPECT_EQ(Keys(got), Keys(want));
    EXPECT_TRUE(got == want);
  }
}

TEST(UdfReaders, FileOfExactly4GiBHasItsWholeLengthInTheUdfTree) {
  TTempDir tmp;
  struct statvfs vfs {};
  statvfs(tmp.Path().c_str(), &vfs);
  if (static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize < (12ull << 30))
    GTEST_SKIP() << "not enough disk space";
  const uint64_t size = 4294967296ull;
  const std::string big = tmp / "data/big.bin";
  qmk::test::WriteFile(big, "start of the file");
  fs::resize_file(big, size);
  {
    std::fstream f(big, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size - 4));
    f.write("end!", 4);
  }
  qmk::test::WriteFile(tmp / "data/after.txt", "the file behind it");
  BuildImage({"--udf"}, tmp / "data", tmp / "out.iso");
  auto listed = RunProgram({"7zz", "l", "-tudf", tmp / "out.iso"});
  EXPECT_NE(listed.out.find("4294967296"), std::string::npos) << listed.out;
  // 7-Zip hashes what it reads through the UDF extents.
  auto hashed = RunProgram({"7zz", "t", "-tudf", "-scrcSHA256", tmp / "out.iso", "data/big.bin"});
  ASSERT_EQ(hashed.status, 0) << hashed.out;
  auto sum = RunProgram({"sha256sum", big});
  ASSERT_EQ(sum.status, 0);
  EXPECT_NE(hashed.out.find("SHA256 for data:              " + sum.out.substr(0, 64)),
            std::string::npos)
      << hashed.out << sum.out;
  auto after = RunProgram({"7zz", "x", "-so", "-tudf", tmp / "out.iso", "data/after.txt"});
  EXPECT_EQ(after.out, "the file behind it");
}

}  // namespace
