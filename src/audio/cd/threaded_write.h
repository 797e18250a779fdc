// The writer of an audio burn: prepares the drive, sends the cue sheet,
// writes the cached blocks with WRITE (10) and finishes the disc.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

namespace qmk::audio {

class TCueBurner;
class TCueCacheThread;

class TThreadedWrite {
 public:
  TThreadedWrite(TCueBurner& burner, TCueCacheThread& cache);
  ~TThreadedWrite();
  TThreadedWrite(const TThreadedWrite&) = delete;
  TThreadedWrite& operator=(const TThreadedWrite&) = delete;
  void Join();

 private:
  void Execute();
  bool Start(uint8_t discType);
  void MainLoop();
  void Finish(uint8_t discType);
  bool WriteBlock(uint8_t* data, uint32_t length);
  void TrackEnded(uint8_t kind);
  // Disc at once with CD-Text: the lead-in's sub-channel, from the ATIP's
  // lead-in start up to the program area (lead_in_text.cpp).
  bool WriteLeadIn();

  TCueBurner& burner_;
  TCueCacheThread& cache_;
  int32_t lba_ = 0;
  uint32_t blockSize_ = 2352;
  int blocksUntilQuery_ = 0;
  bool bufferQueries_ = true;
  std::vector<uint8_t> block_;
  std::thread thread_;
};

}  // namespace qmk::audio
