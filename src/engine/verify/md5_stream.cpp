#include "engine/verify/md5_stream.h"

#include <openssl/evp.h>

namespace qmk::engine {

namespace {

// Fetched once: the digest named through EVP_md5() is looked up in the
// provider store again on every initialisation, which costs more than
// hashing a small file.
const EVP_MD* Md5() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return fetched != nullptr ? fetched : EVP_md5();
}

}  // namespace

TMD5Stream::TMD5Stream() : ctx_(EVP_MD_CTX_new()) { Reset(); }

TMD5Stream::~TMD5Stream() { EVP_MD_CTX_free(ctx_); }

void TMD5Stream::Reset() { EVP_DigestInit_ex(ctx_, Md5(), nullptr); }

void TMD5Stream::Write(const void* data, size_t length) {
  if (length > 0) EVP_DigestUpdate(ctx_, data, length);
}

std::array<uint8_t, 16> TMD5Stream::Finish() {
  std::array<uint8_t, 16> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_, digest.data(), &length);
  Reset();
  return digest;
}

std::string TMD5Stream::FinishText() {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(32);
  for (uint8_t byte : Finish()) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

}  // namespace qmk::engine
