// Writes a CD-quality WAV file: the 44-byte header with both sizes 0 first,
// the samples, then the sizes patched in when the file is finished, so a file
// left behind by a crash is recognisable by its zero sizes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qmk::audio {

class TWavFileWriter {
 public:
  TWavFileWriter() = default;
  ~TWavFileWriter();
  TWavFileWriter(const TWavFileWriter&) = delete;
  TWavFileWriter& operator=(const TWavFileWriter&) = delete;

  // Creates the file, which must not exist yet (false with errno EEXIST
  // when it does), and writes the placeholder header.
  bool Create(const std::string& path);
  // Appends interleaved 16-bit stereo samples. Returns false on a write
  // error, or when the data would no longer fit the 32-bit sizes of the
  // header (the part that fits is kept).
  bool Append(const std::uint8_t* bytes, std::size_t count);
  // Patches RIFF size (file size - 8) and data size (file size - 44) and
  // closes the file.
  bool Finish();
  // Closes and deletes an unfinished file.
  void Discard();

  std::uint64_t DataBytes() const { return dataBytes_; }
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Path() const { return path_; }

  // Largest data size the header can describe, whole sample frames only.
  static constexpr std::uint64_t kMaxDataBytes = (0xFFFFFFFFull - 36) / 4 * 4;

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  std::uint64_t dataBytes_ = 0;
  std::vector<char> buffer_;
};

}  // namespace qmk::audio
