// Runs a write job of a laid-out image tree into memory and waits for it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "engine/write/write_job.h"

namespace qmk::test {

class TStreamRunner {
 public:
  explicit TStreamRunner(engine::TImageBuilder& b) : job_(b, cache_) {}

  // Streams the volume; false when the job could not start. `failed` tells
  // how it ended.
  bool Run(uint32_t cacheBytes = 2 * 1024 * 1024) {
    auto target = std::make_unique<TTarget>(bytes);
    bool started = job_.StartWrite(engine::TWriteJob::TMode::kSave, std::move(target), cacheBytes,
                                   [this](bool f) {
                                     std::lock_guard lock(m_);
                                     failed = f;
                                     done_ = true;
                                     cv_.notify_all();
                                   });
    if (started) {
      std::unique_lock lock(m_);
      cv_.wait(lock, [&] { return done_; });
    }
    job_.Join();
    return started;
  }

  engine::TWriteJob& Job() { return job_; }
  std::string bytes;
  bool failed = false;

 private:
  class TTarget : public engine::IWriteTarget {
   public:
    explicit TTarget(std::string& out) : out_(out) {}
    bool Open() override { return true; }
    bool Write(const uint8_t* data, uint32_t length) override {
      out_.append(reinterpret_cast<const char*>(data), length);
      return true;
    }
    bool Close(bool) override { return true; }

   private:
    std::string& out_;
  };

  engine::TBlockCache cache_;
  engine::TWriteJob job_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
};

}  // namespace qmk::test
