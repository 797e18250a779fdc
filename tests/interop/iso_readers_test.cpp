// Builds images with quillmark-cli and reads them back with independent ISO
// readers: every path and every byte must come back.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "../engine/engine_test_util.h"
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

// The source tree every variant is built from.
TFiles MakeTree(const std::string& root, bool nonAscii) {
  // Keys are paths relative to `root` and values are the bytes written; `add` writes the file to
  // disk and records it in the same step, so disk and map stay in step.
  TFiles files;
  auto add = [&](const std::string& rel, const std::string& data) {
    qmk::test::WriteFile(root + "/" + rel, data);
    files[rel] = data;
  };
  std::string deep = "Nested";
  // Builds "Nested/L1/…/L8", nine folders below the root (ten once the test prefixes "data/"),
  // deeper than the eight levels the ISO 9660 tree keeps.
  for (int i = 1; i <= 8; ++i) deep += "/L" + std::to_string(i);
  add(deep + "/deep.txt", "eight folders down\n");
  fs::create_directories(root + "/Empty Folder");
  // An empty folder is recorded as its path plus "/" with no data, the same form `ReadBack`
  // produces.
  files["Empty Folder/"] = "";
  add("empty.dat", "");
  add("with space.txt", "spaces in the name\n");
  // Sizes sit one byte either side of 2048 (the ISO sector size) and of 65536, plus 1 byte and a
  // few MiB (3 * 1048576 + 123 = 3145851 bytes).
  const std::pair<const char*, size_t> sizes[] = {{"one_byte.bin", 1},      {"s2048.bin", 2048},
                                                  {"s2049.bin", 2049},      {"s65536.bin", 65536},
                                                  {"s65537.bin", 65537},    {"few_mb.bin", 3 * 1048576 + 123}};
  uint32_t seed = 1;
  // Each size gets its own seed, 1 through 6, so no two of these files are given the same seed.
  for (auto [name, size] : sizes) add(std::string("sizes/") + name, qmk::test::MakeBytes(size, seed++));
  // 96 characters plus ".txt" gives a 100-character name.
  add(std::string(96, 'n') + ".txt", "a hundred characters\n");
  // These two names share their first 18 characters and differ only at the 19th, so shortened
  // names can meet; the short-names test checks that both contents survive.
  add("holiday-photos-2019.zip", "first");
  add("holiday-photos-2020.zip", "second");
  // Multibyte UTF-8 names are added only for the Joliet test; the other tests build an ASCII-only
  // tree.
  if (nonAscii) {
    add("Gr\xC3\xBC\xC3\x9F" "e.txt", "umlaut\n");
    add("\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt", "cjk\n");
    add("\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0.txt", "cyrillic\n");
  }
  // Names beginning with "." inside added folders are left out.
  qmk::test::WriteFile(root + "/.hidden", "not on the disc");
  // ".hidden" is written to disk but kept out of the returned map, so it must not come back from
  // any reader.
  return files;
}

// `name` labels failure messages, and the tests compare it as a string to single out "isoinfo".
struct TReader {
  std::string name;
  // Extracts `image` into `out`.
  std::function<bool(const std::string& image, const std::string& out)> extract;
};

// `joliet` changes only the isoinfo reader, which then lists and extracts from the Joliet tree.
std::vector<TReader> Readers(bool joliet) {
  std::vector<TReader> readers;
  readers.push_back({"xorriso", [](const std::string& img, const std::string& out) {
                       const bool ok =
                           RunProgram({"xorriso", "-osirrox", "on", "-indev", img, "-extract", "/", out}).status == 0;
                       // Rock Ridge shows the folder that keeps the ISO 9660 tree within eight
                       // levels, hidden and empty.
                       std::error_code ignored;
                       // The error_code overload keeps a missing ".rr_moved" from throwing.
                       // Removing it keeps `ReadBack` from recording it as an extra empty folder.
                       fs::remove(fs::path(out) / ".rr_moved", ignored);
                       return ok;
                     }});
  readers.push_back({"bsdtar", [](const std::string& img, const std::string& out) {
                       // The folder given to `-C` has to exist before bsdtar runs.
                       fs::create_directories(out);
                       return RunProgram({"bsdtar", "-xf", img, "-C", out}).status == 0;
                     }});
  readers.push_back({"7z", [](const std::string& img, const std::string& out) {
                       return RunProgram({"7zz", "x", "-y", "-o" + out, img}).status == 0;
                     }});
  // isoinfo lists the tree and extracts file by file.
  readers.push_back({"isoinfo", [joliet](const std::string& img, const std::string& out) {
                       std::vector<std::string> list = {"isoinfo", "-f", "-i", img};
                       // Inserts the three Joliet options right after the program name, ahead of
                       // "-f".
                       if (joliet) list.insert(list.begin() + 1, {"-J", "-j", "iso8859-1"});
                       auto listed = RunProgram(list);
                       // Only a failed listing fails the reader; the status of each per-file
                       // extraction below is not checked.
                       if (listed.status != 0) return false;
                       std::istringstream lines(listed.out);
                       std::string path;
                       while (std::getline(lines, path)) {
                         if (path.empty()) continue;
                         // Each listed path takes a separate isoinfo run that writes the entry's
                         // bytes to its standard output.
                         std::vector<std::string> x = {"isoinfo", "-i", img, "-x", path};
                         if (joliet) x.insert(x.begin() + 1, "-J");
                         auto r = RunProgram(x);
                         // Folders extract to nothing; empty files too.
                         std::string target = out + path;
                         // Output of zero bytes becomes a folder, so an empty file comes back as
                         // an empty folder. `Comparable` drops every empty entry for isoinfo for
                         // this reason.
                         if (r.out.empty()) {
                           fs::create_directories(target);
                         } else {
                           qmk::test::WriteFile(target, r.out);
                         }
                       }
                       return true;
                     }});
  return readers;
}

// Drops files that do not exist on the disc from the expected set, and empty
// folders a reader cannot tell from empty files.
TFiles Comparable(const TFiles& files, bool isoinfo) {
  TFiles out;
  for (const auto& [p, d] : files) {
    // With `isoinfo` set, both "empty.dat" and "Empty Folder/" are dropped, because their data is
    // empty; other readers keep every entry.
    if (isoinfo && d.empty()) continue;
    out[p] = d;
  }
  return out;
}

// A failing ASSERT_EQ here returns only from this helper. Gtest records the failure, but the
// caller's later steps still run.
void BuildImage(const std::vector<std::string>& options, const std::string& src, const std::string& image) {
  // The argument order is the tool, "--quiet", "mkiso", "-o" with the image, then the extra
  // options, with the source folder last.
  std::vector<std::string> argv = {qmk::test::ToolPath("quillmark-cli"), "--quiet", "mkiso", "-o", image};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(src);
  auto r = RunProgram(argv);
  ASSERT_EQ(r.status, 0) << r.err;
}

TEST(IsoReaders, JolietTreeComesBackWholeThroughEveryReader) {
  // Builds the same tree twice, with and without "--iso9660-1999", each time in a fresh temporary
  // folder.
  for (bool iso1999 : {false, true}) {
    TTempDir tmp;
    // The readers extract under "data/", because the source folder itself becomes a folder on the
    // disc, so the expected paths get the same prefix.
    TFiles expected = Prefixed(MakeTree(tmp / "data", true), "data/");
    std::vector<std::string> options;
    if (iso1999) options.push_back("--iso9660-1999");
    BuildImage(options, tmp / "data", tmp / "out.iso");
    for (const auto& reader : Readers(true)) {
      std::string out = tmp / ("x-" + reader.name);
      ASSERT_TRUE(reader.extract(tmp / "out.iso", out)) << reader.name;
      TFiles got = Comparable(ReadBack(out), reader.name == "isoinfo");
      TFiles want = Comparable(expected, reader.name == "isoinfo");
      if (reader.name == "isoinfo") {
        // isoinfo's charset tables stop at 8 bits: compare the names it can show.
        for (auto it = want.begin(); it != want.end();) {
          // A byte with its high bit set belongs to a multibyte UTF-8 name; those entries are
          // taken out of `want`.
          bool ascii = std::all_of(it->first.begin(), it->first.end(), [](char c) { return (c & 0x80) == 0; });
          it = ascii ? std::next(it) : want.erase(it);
        }
        // Names outside its charset come out as "_": compare only the others.
        got.clear();
        for (const auto& kv : ReadBack(out)) {
          if (want.count(kv.first)) got.insert(kv);
        }
      }
      auto keys = [](const TFiles& f) {
        std::string all;
        for (const auto& kv : f) all += kv.first + "\n";
        return all;
      };
      // On a size mismatch, both key lists are printed in full to make the difference easy to see.
      EXPECT_EQ(got.size(), want.size()) << reader.name << " iso1999=" << iso1999 << "\ngot:\n"
                                         << keys(got) << "wanted:\n" << keys(want);
      for (const auto& [path, data] : want) {
        auto found = got.find(path);
        // ASSERT_NE leaves the whole test here, skipping the remaining readers and the second
        // image variant.
        ASSERT_NE(found, got.end()) << reader.name << " lost " << path;
        // EXPECT_TRUE prints only the message, so a mismatch in the multi-MiB file does not dump
        // its bytes.
        EXPECT_TRUE(found->second == data) << reader.name << " changed " << path;
      }
    }
  }
}

TEST(IsoReaders, LongNamesInThePrimaryTreeAlone) {
  TTempDir tmp;
  TFiles expected = Prefixed(MakeTree(tmp / "data", false), "data/");
  BuildImage({"--no-joliet", "--iso9660-1999"}, tmp / "data", tmp / "out.iso");
  for (const auto& reader : Readers(false)) {
    // Only isoinfo is skipped; every other reader must match exactly.
    if (reader.name == "isoinfo") continue;  // isoinfo does not read ISO 9660:1999 names
    std::string out = tmp / ("x-" + reader.name);
    ASSERT_TRUE(reader.extract(tmp / "out.iso", out)) << reader.name;
    TFiles got = ReadBack(out);
    // Whole-map equality: the empty file, the empty folder and each long name must all match, with
    // no extra entries.
    EXPECT_EQ(got, expected) << reader.name;
  }
}

TEST(IsoReaders, ShortNamesOnlyStillHoldEveryFileApart) {
  TTempDir tmp;
  // Left unprefixed because only contents, not names, are compared below.
  TFiles expected = MakeTree(tmp / "data", false);
  BuildImage({"--no-joliet", "--no-rock-ridge"}, tmp / "data", tmp / "out.iso");
  for (const auto& reader : Readers(false)) {
    std::string out = tmp / ("x-" + reader.name);
    ASSERT_TRUE(reader.extract(tmp / "out.iso", out)) << reader.name;
    TFiles got = ReadBack(out);
    // Names are the derived 8-bit short names; every file must still be
    // there with its own bytes (names that met are made unique).
    EXPECT_EQ(Contents(Comparable(got, true)), Contents(Comparable(expected, true))) << reader.name;
    // Some readers keep the ";1" version suffix and some strip it, so either form counts.
    EXPECT_TRUE(got.count("DATA/NESTED/L1/L2/L3/L4/L5/L6/L7/L8/DEEP.TXT") ||
                got.count("DATA/NESTED/L1/L2/L3/L4/L5/L6/L7/L8/DEEP.TXT;1"))
        << reader.name;
  }
}

TEST(IsoReaders, FileOfExactly4GiBUsesTwoExtents) {
  TTempDir tmp;
  struct statvfs vfs {};
  statvfs(tmp.Path().c_str(), &vfs);
  // Needs 12 GiB (12ull << 30 = 12884901888 bytes), room for the source, the image and the
  // extracted copy of 4 GiB each.
  if (static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize < (12ull << 30)) GTEST_SKIP() << "not enough disk space";
  // 4294967296 is 2^32, one more than a 32-bit extent length can hold, so the file must be split.
  const uint64_t size = 4294967296ull;
  std::string big = tmp / "data/big.bin";
  qmk::test::WriteFile(big, "start of the file");
  // `resize_file` fills the gap with zero bytes; the file then holds text at its start and zeros
  // after it.
  fs::resize_file(big, size);
  {
    std::fstream f(big, std::ios::in | std::ios::out | std::ios::binary);
    // Writing the last 4 bytes puts non-zero data at the end, so `cmp` also checks the tail that
    // lies in the second extent.
    f.seekp(static_cast<std::streamoff>(size - 4));
    f.write("end!", 4);
  }
  BuildImage({}, tmp / "data", tmp / "out.iso");
  auto listed = RunProgram({"xorriso", "-indev", tmp / "out.iso", "-find", "/data/big.bin", "-exec", "lsdl"});
  EXPECT_NE(listed.out.find("4294967296"), std::string::npos) << listed.out;
  auto extracted = RunProgram({"xorriso", "-osirrox", "on", "-indev", tmp / "out.iso", "-extract",
                               "/data/big.bin", tmp / "big.out"});
  ASSERT_EQ(extracted.status, 0);
  EXPECT_EQ(fs::file_size(tmp / "big.out"), size);
  // `cmp` exits with 0 only when both files are byte-for-byte identical.
  auto same = RunProgram({"cmp", big, tmp / "big.out"});
  EXPECT_EQ(same.status, 0) << same.out;
  auto seven = RunProgram({"7zz", "l", tmp / "out.iso"});
  EXPECT_NE(seven.out.find("4294967296"), std::string::npos);
}

}  // namespace
