// Loading FFmpeg at run time: the built sonames load and every function
// resolves; a missing library or function fails with a text that names it
// and leaves nothing half loaded.
#include <gtest/gtest.h>

#include "audio/decode/ffmpeg_api.h"

namespace qmk::audio {
namespace {

TEST(FfmpegApi, TheBuiltLibrariesLoadAndAnswerThroughTheTable) {
  const TFfmpegLibraryNames names = BuiltFfmpegLibraryNames();
  EXPECT_EQ("libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR), names.avformat);

  TFfmpegApi api;
  std::string error = "stale";
  ASSERT_TRUE(LoadFfmpegLibraries(names, api, error)) << error;
  EXPECT_EQ("", error);
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  ASSERT_EQ(0, api.av_strerror(AVERROR_EOF, text, sizeof text));
  EXPECT_STREQ("End of file", text);
  EXPECT_EQ(2, api.av_get_bytes_per_sample(AV_SAMPLE_FMT_S16));

  // The process's own copy is the same FFmpeg.
  const TFfmpegApi* process = Ffmpeg();
  ASSERT_NE(nullptr, process);
  EXPECT_EQ(api.avformat_open_input, process->avformat_open_input);
}

TEST(FfmpegApi, AMissingLibraryOrFunctionIsNamedAndNothingStaysLoaded) {
  const TFfmpegLibraryNames built = BuiltFfmpegLibraryNames();
  struct TCase {
    const char* what;
    TFfmpegLibraryNames names;
    std::vector<std::string> errorHolds;
  };
  const TCase cases[] = {
      {"first library missing",
       {"libqmk-absent-avutil.so.0", built.swresample, built.avcodec, built.avformat},
       {"libqmk-absent-avutil.so.0", "cannot open shared object file"}},
      {"last library missing, after three opened",
       {built.avutil, built.swresample, built.avcodec, "libqmk-absent-avformat.so.0"},
       {"libqmk-absent-avformat.so.0", "cannot open shared object file"}},
      // A library of the wrong kind opens but lacks the functions.
      {"function missing",
       {built.avutil, built.swresample, built.avcodec, built.avutil},
       {"avformat_open_input is missing", built.avutil, "undefined symbol"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TFfmpegApi api;
    std::string error;
    EXPECT_FALSE(LoadFfmpegLibraries(c.names, api, error));
    for (const std::string& part : c.errorHolds) {
      EXPECT_NE(std::string::npos, error.find(part)) << error;
    }
    EXPECT_EQ(nullptr, api.av_log_set_level);
    EXPECT_EQ(nullptr, api.avio_seek);
  }
}

}  // namespace
}  // namespace qmk::audio
