// TMD5Stream: a write-only stream that hashes everything written to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct evp_md_ctx_st;

namespace qmk::engine {

class TMD5Stream {
 public:
  TMD5Stream();
  ~TMD5Stream();
  TMD5Stream(const TMD5Stream&) = delete;
  TMD5Stream& operator=(const TMD5Stream&) = delete;

  void Reset();
  void Write(const void* data, size_t length);
  // The digest; finishing resets the stream.
  std::array<uint8_t, 16> Finish();
  // The digest as 32 upper-case hexadecimal digits.
  std::string FinishText();

 private:
  evp_md_ctx_st* ctx_;
};

}  // namespace qmk::engine
