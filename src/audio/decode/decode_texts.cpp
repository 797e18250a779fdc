/*
 * Supplies the built-in English log templates and fills their "<#name>" placeholders by plain
 * string replacement.
 */
#include "audio/decode/decode_texts.h"

namespace qmk::audio {

const char* TEnglishDecodeTexts::Template(TDecodeText id) {
  switch (id) {
    case TDecodeText::kFileConverted:
      return "\"<#file>\" converted!!!";
    case TDecodeText::kCannotDecode:
      return "\"<#file>\" cannot be decoded and is left out ( <#error> )";
    case TDecodeText::kPartlyDecoded:
      return "\"<#file>\" decoded with errors, the decoded part is kept ( <#error> )";
  }
  // Reached only for a value outside the enumeration, which gives an empty text.
  return "";
}

std::string TEnglishDecodeTexts::Text(TDecodeText id, const std::string& file,
                                      const std::string& error) const {
  // <#file> is filled first, and then <#error> in that result.
  return FillDecodePlaceholder(FillDecodePlaceholder(Template(id), "file", file), "error", error);
}

std::string FillDecodePlaceholder(std::string text, const std::string& name,
                                  const std::string& value) {
  const std::string key = "<#" + name + ">";
  std::size_t at = 0;
  // Each search resumes after the inserted value. An empty value simply removes every placeholder.
  while ((at = text.find(key, at)) != std::string::npos) {
    text.replace(at, key.size(), value);
    at += value.size();  // a value that holds the placeholder is not expanded again
  }
  return text;
}

}  // namespace qmk::audio
