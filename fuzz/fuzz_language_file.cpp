// The language file reader, the escapes and the placeholder filling. A table
// written back must read back to the same file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "localization/text_escapes.h"
#include "localization/text_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qmk::localization;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte picks the language, and with it the code page tried.
  static const char* const kLanguages[] = {"ENGLISH", "RUSSIAN", "JAPANESE", "CHINESEBIG5", "CHINESEGB",
                                           "KOREAN", "HEBREW", "ARABIC", "HELLENIC", "POLISH", "LITHUANIAN"};
  const char* language = size > 0 ? kLanguages[data[0] % std::size(kLanguages)] : "ENGLISH";
  const TTextTable table = TTextTable::Parse(bytes, language);
  const std::string written = table.Serialize();
  if (TTextTable::Parse(written).Serialize() != written) std::abort();
  std::size_t checked = 0;
  for (const auto& section : table.Sections()) {
    for (const auto& line : section.lines) {
      if (!line.isKey || ++checked > 64) continue;
      const std::string value = table.Read(section.name, line.key);
      const std::string decoded = DecodeLanguageEscapes(value);
      if (decoded.size() > value.size()) std::abort();
      FillPlaceholders(decoded, {"<#value>=" + line.key, "<#filename>=<#value>", line.value});
    }
  }
  return 0;
}
