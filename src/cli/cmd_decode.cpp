// quillmark-cli decode --out DIR FILE...: converts audio files and CD tracks
// ("V:\Track02.cda") into CD-quality WAV files and prints one line per file:
// its duration in seconds and the WAV path. The drives are opened only when
// a CD track is among the inputs.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "audio/decode/audio_decoder.h"
#include "audio/decode/device_cd_audio_drives.h"
#include "audio/decode/ffmpeg_audio_source.h"
#include "audio/decode/wav_header.h"
#include "cli/cli_command.h"
#include "cli/decode_host.h"
#include "cli/device_request.h"
#include "device/transport_choice.h"

namespace qmk::cli {

namespace {

namespace fs = std::filesystem;


// Seconds of CD audio in a WAV file whose samples start at byte 44.
double WavSeconds(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || size < audio::kWavHeaderSize) return -1;
  return static_cast<double>(size - audio::kWavHeaderSize) / audio::kCdBytesPerSecond;
}

int RunDecode(const TGlobalOptions& options, const std::vector<std::string>& args) {
  std::string outDir;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--out") {
      if (i + 1 >= args.size()) return UsageError("decode", "--out needs a folder");
      outDir = args[++i];
    } else if (args[i] == "--") {
      files.insert(files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (!args[i].empty() && args[i][0] == '-') {
      return UsageError("decode", "unknown option " + args[i]);
    } else {
      files.push_back(args[i]);
    }
  }
  if (outDir.empty()) return UsageError("decode", "--out DIR is required");
  if (files.empty()) return UsageError("decode", "no input files");
  std::error_code ec;
  fs::create_directories(outDir, ec);
  if (!fs::is_directory(outDir, ec)) {
    std::cerr << "quillmark-cli decode: cannot create " << outDir << "\n";
    return kExitFailed;
  }

  std::unique_ptr<engine::TSCSIDevice> device;
  std::unique_ptr<audio::TDeviceCdAudioDrives> cdDrives;
  if (std::any_of(files.begin(), files.end(), audio::IsCdTrackPath)) {
    device = std::make_unique<engine::TSCSIDevice>();
    const device::TDataDeviceRequest request = DataDeviceRequest(options);
    std::string error;
    if (device::OpenDataDevice(*device, request, &error)) {
      cdDrives = std::make_unique<audio::TDeviceCdAudioDrives>(*device);
    } else {
      // The files among the inputs still decode; the CD tracks fail one by one.
      std::cerr << "quillmark-cli decode: " << error << "\n";
    }
  }

  audio::QuietFfmpegLog();
  TCliDecodeHost host(ShowProgress(options), [](const std::string& text) { std::cerr << text << "\n"; });
  audio::TEnglishDecodeTexts texts;
  audio::TAudioDecoder decoder(host, texts, cdDrives.get());
  decoder.StartRun(files, outDir);

  bool anyFailed = false;
  for (const audio::TDecodedSource& item : decoder.Decoded()) {
    std::string wavPath = item.wavPath;
    fs::path sourceFolder = fs::path(item.sourcePath).parent_path();
    if (sourceFolder.empty()) sourceFolder = ".";
    if (item.usedAsIs && !fs::equivalent(sourceFolder, outDir, ec)) {
      // The program burns such a file where it is; here the output folder
      // gets a copy so that it holds one WAV file per input.
      const std::string copy = decoder.WavPathFor(item.sourcePath);
      fs::copy_file(item.sourcePath, copy, fs::copy_options::overwrite_existing, ec);
      if (ec) {
        std::cerr << "quillmark-cli decode: cannot copy " << item.sourcePath << " to " << copy
                  << ": " << ec.message() << "\n";
        wavPath.clear();
      } else {
        wavPath = copy;
      }
    }
    const bool failed = wavPath.empty() || item.result.outcome != audio::TDecodeOutcome::kConverted;
    anyFailed = anyFailed || failed;
    if (wavPath.empty()) {
      std::printf("-1\t%s\n", item.sourcePath.c_str());
    } else {
      std::printf("%.3f\t%s\n", WavSeconds(wavPath), wavPath.c_str());
    }
  }
  std::fflush(stdout);
  return anyFailed ? kExitFailed : kExitOk;
}

const TCliCommandRegistrar kRegistrar{TCliCommand{
    "decode",
    "decode --out DIR FILE...       CD-quality WAV files (files or X:\\TrackNN.cda); prints each "
    "duration in seconds",
    RunDecode}};

}  // namespace

}  // namespace qmk::cli
