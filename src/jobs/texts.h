// The language texts the jobs use, by name instead of section and key.
#pragma once

#include <string>
#include <vector>

namespace qmk::jobs {

// A section and key pair naming one language text. Text hands both strings unchanged to the
// localization lookup, so a constant stays usable as long as the literals it points at, which for
// the constants here is the whole program.
struct TTextKey {
  // Only section and key together select a text: key "5" is kNoFiles in section "11" but
  // kStatusDataDone in section "10".
  const char* section;
  const char* key;
};

// Log and message texts.
inline constexpr TTextKey kReady{"11", "0"};
// Keys within a section are not contiguous, and nothing here checks that a pair exists in the
// language file. Each constant is looked up only when Text is called with it.
inline constexpr TTextKey kNoFiles{"11", "5"};
inline constexpr TTextKey kAddingItems{"11", "6"};
inline constexpr TTextKey kPrepare{"11", "7"};
inline constexpr TTextKey kAddDone{"11", "8"};
inline constexpr TTextKey kStartingDataBurnSize{"11", "9"};
inline constexpr TTextKey kStartingDataBurnDevice{"11", "10"};
inline constexpr TTextKey kNotErasable{"11", "11"};
inline constexpr TTextKey kQuickErase{"11", "12"};
inline constexpr TTextKey kNormalErase{"11", "13"};
inline constexpr TTextKey kEraseDoneWithError{"11", "14"};
inline constexpr TTextKey kEraseDone{"11", "15"};
// Finish passes the engine's error to this text and to the two other with-error result lines
// below, as a single "<#error>=" value.
inline constexpr TTextKey kDataBurnDoneWithError{"11", "17"};
inline constexpr TTextKey kDataBurnDone{"11", "18"};
inline constexpr TTextKey kEjectDone{"11", "20"};
inline constexpr TTextKey kEjectError{"11", "21"};
inline constexpr TTextKey kLoadDone{"11", "22"};
inline constexpr TTextKey kNotEnoughSpace{"11", "23"};
inline constexpr TTextKey kFilesSpace{"11", "24"};
inline constexpr TTextKey kFreeSpace{"11", "25"};
inline constexpr TTextKey kStartingDataBurnMedium{"11", "26"};
// Verify fills this with "<#filename>=" and the file's source path, and "<#mediumfilename>=" and
// its long name on the disc. It does so once for each file that failed.
inline constexpr TTextKey kVerifyFileError{"11", "27"};
inline constexpr TTextKey kVerifyDone{"11", "28"};
// Verify uses this twice with the same "<#files>" and "<#directories>" counts: once as the log
// line and once as the failure text the job returns.
inline constexpr TTextKey kVerifyFailed{"11", "29"};
// Verify passes the counts of files and folders written, as "<#files>=" and "<#directories>=", to
// this text and to kVerifyDone.
inline constexpr TTextKey kVerifyStarting{"11", "30"};
inline constexpr TTextKey kNotEnoughAudioSpace{"11", "34"};
inline constexpr TTextKey kAudioDuration{"11", "35"};
inline constexpr TTextKey kAudioFree{"11", "36"};
inline constexpr TTextKey kNoWavSpace{"11", "37"};
inline constexpr TTextKey kErrorLine{"11", "42"};
inline constexpr TTextKey kUnableQuickErase{"11", "43"};
inline constexpr TTextKey kUnableNormalErase{"11", "44"};
inline constexpr TTextKey kUnableBurnData{"11", "45"};
inline constexpr TTextKey kUnableBurnAudio{"11", "46"};
inline constexpr TTextKey kAudioAdded{"11", "47"};
inline constexpr TTextKey kStartingAudioDuration{"11", "48"};
inline constexpr TTextKey kStartingAudioDevice{"11", "49"};
inline constexpr TTextKey kStartingAudioMedium{"11", "50"};
inline constexpr TTextKey kNotWritable{"11", "51"};
inline constexpr TTextKey kErasable{"11", "52"};
inline constexpr TTextKey kWrongAudioMedium{"11", "53"};
inline constexpr TTextKey kNoAudioFiles{"11", "54"};
inline constexpr TTextKey kAudioBurnDoneWithError{"11", "56"};
inline constexpr TTextKey kAudioBurnDone{"11", "57"};
inline constexpr TTextKey kErasing{"11", "58"};
inline constexpr TTextKey kStartingImageBurn{"11", "63"};
inline constexpr TTextKey kStartingImageBuild{"11", "64"};
inline constexpr TTextKey kInsertDisc{"11", "66"};
inline constexpr TTextKey kNoBurnerRecognised{"11", "69"};
inline constexpr TTextKey kInsertDiscForSpeeds{"11", "73"};
inline constexpr TTextKey kCheckingWriteSpeeds{"11", "74"};
inline constexpr TTextKey kOverburnWarning{"11", "75"};
inline constexpr TTextKey kOverburnActive{"11", "76"};
inline constexpr TTextKey kBuildingImage{"11", "86"};
inline constexpr TTextKey kBurningImage{"11", "87"};
inline constexpr TTextKey kImageBuildWithError{"11", "89"};
inline constexpr TTextKey kImageBuildDone{"11", "90"};
inline constexpr TTextKey kImageBurnWithError{"11", "91"};
inline constexpr TTextKey kImageBurnDone{"11", "92"};
inline constexpr TTextKey kStartingImageBurnMedium{"11", "93"};
inline constexpr TTextKey kUnableBurnImage{"11", "94"};
inline constexpr TTextKey kStartingImageBurnDevice{"11", "95"};
inline constexpr TTextKey kAudioConversion{"11", "99"};
inline constexpr TTextKey kUnusableAudioFile{"11", "102"};
inline constexpr TTextKey kUnusableAudioCount{"11", "103"};
inline constexpr TTextKey kBurnOtherAudioFiles{"11", "104"};
inline constexpr TTextKey kTooManyAudioTracks{"11", "105"};
inline constexpr TTextKey kAudioDiscNotBlank{"11", "106"};

// Status texts.
inline constexpr TTextKey kStatusEraseDone{"10", "2"};
// Finish and Verify set these without values, one for each outcome of the job.
inline constexpr TTextKey kStatusEraseFailed{"10", "3"};
inline constexpr TTextKey kStatusDataDone{"10", "5"};
inline constexpr TTextKey kStatusDataFailed{"10", "6"};
inline constexpr TTextKey kStatusVerifyDone{"10", "9"};
inline constexpr TTextKey kStatusVerifyFailed{"10", "10"};
inline constexpr TTextKey kStatusConvertDone{"10", "12"};
inline constexpr TTextKey kStatusAudioWriting{"10", "14"};
inline constexpr TTextKey kStatusAudioDone{"10", "15"};
inline constexpr TTextKey kStatusAudioFailed{"10", "16"};
inline constexpr TTextKey kStatusImageBuildDone{"10", "18"};
inline constexpr TTextKey kStatusImageBuildFailed{"10", "19"};
inline constexpr TTextKey kStatusImageBurnDone{"10", "21"};
inline constexpr TTextKey kStatusImageBurnFailed{"10", "22"};

// Speed list entries.
inline constexpr TTextKey kSpeedNone{"3", "45"};
inline constexpr TTextKey kSpeedMax{"20", "5"};

// The decoder's line per converted file.
inline constexpr TTextKey kFileConverted{"12", "20"};

// Each of the values is a "<#name>=value" string. With none given, the plain lookup is used.
std::string Text(TTextKey key, const std::vector<std::string>& values = {});

}  // namespace qmk::jobs
