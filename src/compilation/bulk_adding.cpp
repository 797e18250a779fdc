/*
 * Brackets a bulk add: BeginBulkAdding resets the compilation's counters and marks the bracket
 * active, TickText formats the current counts, and EndBulkAdding returns the last text and closes
 * it. AddPastedPaths feeds pasted paths to AddPath.
 */
#include "compilation/bulk_adding.h"

#include "localization/language_text.h"
#include "platform/text_codec.h"

namespace qmk::compilation {

void TBulkAdding::BeginBulkAdding(bool jobMode) {
  compilation_.ResetCounters();
  jobMode_ = jobMode;
  active_ = true;
}

std::string TBulkAdding::TickText() const {
  return localization::GetLanguageTextWithValues(
      "12", "11",
      {"<#files>=" + std::to_string(compilation_.filesAdded),
       "<#directories>=" + std::to_string(compilation_.foldersAdded)});
}

std::string TBulkAdding::EndBulkAdding() {
  std::string last = TickText();
  active_ = false;
  return last;
}

void AddPastedPaths(TCompilation& compilation, std::vector<std::string> paths,
                    const std::function<void()>& yield) {
  // The cut applies to the UTF-16 length after conversion, not to the UTF-8 byte count.
  constexpr std::size_t kMaxPastedPath = 260;
  for (auto& path : paths) {
    // The limit counts characters, not bytes.
    std::u16string wide = platform::Utf8ToUtf16(path);
    if (wide.size() > kMaxPastedPath) path = platform::Utf16ToUtf8(wide.substr(0, kMaxPastedPath));
  }
  std::size_t count = 0;
  // With paths a, b, c the order is b, c, a; yield runs after the 101st, 202nd, and so on, path
  // added in this loop.
  for (std::size_t i = 1; i < paths.size(); ++i) {
    compilation.AddPath(paths[i]);
    if (++count % 101 == 0 && yield) yield();
  }
  if (!paths.empty()) compilation.AddPath(paths[0]);
}

}  // namespace qmk::compilation
