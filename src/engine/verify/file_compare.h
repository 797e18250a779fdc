// TFileCompare compares the files written in this session with their
// sources on every core. Each worker takes a run of files that lie one after
// the other on the disc, reads them back (the drive answers one read at a
// time; a 64 KiB read brings the small files that follow along), reads the
// same bytes from the source, compares the two and hashes the disc's side.
// A file whose bytes all match keeps that MD5 digest as its source's: one
// digest per file instead of one per side, and a later verify of the same
// compilation compares the disc with the source as it was then. A file that
// differs, or whose sectors cannot be read, fails, and its source is hashed
// on its own to be kept the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/tree/image_builder.h"
#include "engine/verify/verify_thread.h"

namespace qmk::engine {

// The entries a verify compares with their sources: files written from a
// source in this session (not folders, not files of an imported session).
bool IsVerifiedFile(const TFileEntry& e);

class TFileCompare {
 public:
  // `workers`: how many files are compared at once; 0 means one per core.
  TFileCompare(TImageBuilder& builder, const TSectorReader& reader, size_t workers = 0);

  // Compares every file IsVerifiedFile selects and calls `report(index,
  // failed)` for each, in file-table order, on the calling thread. Stops
  // after the report of the file the abort flag cut short; false then.
  bool Run(const std::function<void(size_t index, bool failed)>& report);

 private:
  TImageBuilder& b_;
  const TSectorReader& reader_;
  size_t workers_;
};

}  // namespace qmk::engine
