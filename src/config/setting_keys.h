// Every key of the configuration file, in the order in which the program
// reads and writes them, with its type and default.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qmk::config {

enum class TSettingType { Boolean, Integer, Text };

// Defaults that depend on where and how the program runs.
enum class TSettingDefault {
  Fixed,           // `defaultText` as it stands
  WindowGeometry,  // the main window's designed geometry (keys "0.0" to "0.3")
  WavFolder,       // the "wav" folder below the program folder
  ScreenFont,      // the name of the screen's font ("verdana" when unknown)
};

struct TSettingKey {
  std::string key;
  TSettingType type = TSettingType::Text;
  std::string defaultText;  // canonical text: "1"/"0", decimal, or the text
  TSettingDefault defaultKind = TSettingDefault::Fixed;
};

// All keys in table order.
const std::vector<TSettingKey>& SettingKeys();
// The key's entry (ignoring case), or nullptr for a key the program does not know.
const TSettingKey* FindSettingKey(std::string_view key);

const char* SettingTypeName(TSettingType type);

// The three keys of a confirmation: suppress flag, initial check-box state,
// remembered answer.
struct TConfirmationKeys {
  const char* suppress;
  const char* initialCheck;
  const char* answer;
  const char* captionSection;  // language texts of caption and message
  const char* captionKey;
  const char* messageSection;
  const char* messageKey;
};

enum class TConfirmation {
  BurnData,
  BurnAudio,
  QuickErase,
  NormalErase,
  SendBurnerInformation,
  DeleteSelected,
  DeleteAll,
  CloseDisc,
  BurnIsoImage,
  SessionsFound,
  NewCompilation,
  NotAllAudioFiles,
};
constexpr int kConfirmationCount = 12;

const TConfirmationKeys& ConfirmationKeys(TConfirmation which);

}  // namespace qmk::config
