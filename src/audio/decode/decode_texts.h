// The texts the decoding run writes to the log. They come from the language
// tables in the program; TEnglishDecodeTexts holds the built-in English ones.
#pragma once

#include <string>

namespace qmk::audio {

enum class TDecodeText {
  kFileConverted,   // language key 12.20; <#file> = name without folder and extension
  kCannotDecode,    // a source that could not be opened or decoded is left out
  kPartlyDecoded,   // decoding broke off or skipped damaged parts; the decoded part is kept
};

class IDecodeTexts {
 public:
  virtual ~IDecodeTexts() = default;
  // The text with its placeholders filled: <#file> with `file` and, where
  // the text has it, <#error> with `error`. Both values are plain text.
  virtual std::string Text(TDecodeText id, const std::string& file,
                           const std::string& error) const = 0;
};

class TEnglishDecodeTexts : public IDecodeTexts {
 public:
  std::string Text(TDecodeText id, const std::string& file,
                   const std::string& error) const override;
  // The English template of a text, placeholders unfilled.
  static const char* Template(TDecodeText id);
};

// Replaces every "<#name>" in `text` with `value`.
std::string FillDecodePlaceholder(std::string text, const std::string& name,
                                  const std::string& value);

}  // namespace qmk::audio
