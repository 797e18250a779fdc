// The table of embedded files, generated at build time from
// resources/languages/*.ini.
#pragma once

#include <cstddef>

namespace qmk::localization {

struct TBuiltinFile {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};

extern const TBuiltinFile kBuiltinFiles[];
extern const std::size_t kBuiltinFileCount;

}  // namespace qmk::localization
