/*
 * Writes a WAV file through a stdio stream opened on an exclusively created descriptor, with a 1
 * MiB buffer. Create writes the CD header with both size fields zeroed. Append streams sample
 * bytes and counts them against the 32-bit size limit. Finish pads the last sample frame, rewrites
 * the two size fields in place and closes the file; Discard closes the file and removes it at
 * path_.
 */
#include "audio/decode/wav_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "audio/decode/wav_header.h"

namespace qmk::audio {

namespace {
constexpr std::size_t kWriteBufferBytes = 1 << 20;
}

TWavFileWriter::~TWavFileWriter() {
  if (file_) std::fclose(file_);
}

bool TWavFileWriter::Create(const std::string& path) {
  if (file_) Discard();
  path_.clear();
  dataBytes_ = 0;
  // Created exclusively: a file that already has this name belongs to
  // someone else and is never written over (nor deleted by Discard).
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "wb");
  // The file was just created by this call, so its descriptor is closed and the empty file is
  // removed.
  if (!file_) {
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  path_ = path;
  buffer_.resize(kWriteBufferBytes);
  // setvbuf must come before any I/O on the stream. buffer_ has to outlive file_, which holds
  // because the destructor body closes file_ before any member is destroyed.
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  TWavHeaderBytes header = BuildCdWavHeader(0);
  std::memset(&header[4], 0, 4);  // RIFF size, patched by Finish
  if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
    Discard();
    return false;
  }
  return true;
}

bool TWavFileWriter::Append(const std::uint8_t* bytes, std::size_t count) {
  if (!file_) return false;
  bool fits = true;
  // Keeps only what fits. For example, with dataBytes_ at kMaxDataBytes - 2 and count 4, 2 bytes
  // are written and false is returned.
  if (dataBytes_ + count > kMaxDataBytes) {
    count = static_cast<std::size_t>(kMaxDataBytes - dataBytes_);
    fits = false;
  }
  if (count > 0 && std::fwrite(bytes, 1, count, file_) != count) return false;
  dataBytes_ += count;
  return fits;
}

bool TWavFileWriter::Finish() {
  if (!file_) return false;
  // Whole sample frames only: a partial last one is completed with silence.
  static constexpr std::uint8_t kSilence[kCdBlockAlign] = {};
  // For example, 10 data bytes leave partial 2, so 2 zero bytes are added and the size becomes 12.
  if (const std::size_t partial = dataBytes_ % kCdBlockAlign; partial != 0) {
    const std::size_t fill = kCdBlockAlign - partial;
    if (std::fwrite(kSilence, 1, fill, file_) != fill) {
      std::fclose(file_);
      file_ = nullptr;
      return false;
    }
    dataBytes_ += fill;
  }
  const TWavHeaderBytes header = BuildCdWavHeader(static_cast<std::uint32_t>(dataBytes_));
  // The buffer is flushed before seeking, so the patches land after every sample byte has reached
  // the file.
  bool ok = std::fflush(file_) == 0;
  // Offsets 4 and 40 hold the RIFF size and the data size, the only two header fields that depend
  // on the length.
  ok = ok && std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(&header[4], 1, 4, file_) == 4;
  ok = ok && std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(&header[40], 1, 4, file_) == 4;
  // The file is closed even when patching failed, and either failure makes the result false.
  ok = (std::fclose(file_) == 0) && ok;
  file_ = nullptr;
  return ok;
}

void TWavFileWriter::Discard() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!path_.empty()) std::remove(path_.c_str());
}

}  // namespace qmk::audio
