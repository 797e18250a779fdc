// Temporary folders and small files for tests.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace qmk::test {

// Makes a uniquely named folder under the system temporary directory and deletes it, with
// everything in it, on destruction.
class TTempDir {
 public:
  TTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qmk-test-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX of the template in place, so tmpl must be a writable
    // buffer.
    path_ = mkdtemp(tmpl.data());
  }
  ~TTempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  // Joins with a plain slash, so rel may itself hold subfolders such as a/b.txt.
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

inline std::string MakeBytes(size_t size, uint32_t seed) {
  std::string data(size, '\0');
  std::mt19937 rng(seed);
  // std::mt19937 is fully specified, so a seed always gives the same bytes; each char keeps the
  // low 8 bits of one draw.
  for (auto& c : data) c = static_cast<char>(rng());
  return data;
}

inline void WriteFile(const std::string& path, const std::string& data) {
  // Missing parent folders are created first, so a nested path in a fresh TTempDir can be written
  // at once.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Points this process's drives at a fresh virtual recorder under `dir` and its
// configuration at `dir`/home; media changes are polled quickly.
inline void UseVirtualRecorderIn(const TTempDir& dir) {
  // The final argument 1 overwrites any value already set in the environment.
  setenv("QMK_VRECORDER_DIR", (dir / "vrecorder").c_str(), 1);
  setenv("QUILLMARK_HOME", (dir / "home").c_str(), 1);
  setenv("QMK_DRIVE_POLL_MS", "20", 1);
  std::filesystem::create_directories(dir / "home");
}

}  // namespace qmk::test
