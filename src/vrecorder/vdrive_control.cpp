/*
 * Implements the drive operations that run outside the MMC command path. Each method checks the
 * drive number, locks that drive's store under folder_, loads its state, works on it and unlocks.
 * Insert, Eject and ArmFaults go through Modify, which runs these steps in the order load, change,
 * save, unlock, and with recover set can first rebuild a damaged store and record that in notice_.
 * ListText and StatusText only read state through Read. Export keeps one lock across both loading
 * the state and copying the blocks, while ExportAudio loads through Read and then locks again to
 * read the slots.
 */
#include "vrecorder/vdrive_control.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "vrecorder/cue_export.h"
#include "vrecorder/drive_store.h"
#include "vrecorder/wav_writer.h"

namespace qmk::vrecorder {

namespace fs = std::filesystem;

namespace {

// The state a drive gets when it is created or reset: drive 0 holds a blank DVD+R and every other
// drive is empty. The 0 size means the same as blocks 0 in Insert, which asks for no smaller
// medium.
TDriveState DefaultDrive(int drive) {
  return NewDriveState(drive == 0 ? TMediaKind::kDvdPlusR : TMediaKind::kNone, 0);
}

// Formats a sense as hexadecimal KEY/ASC/ASCQ, e.g. {3, 0x0C, 0x00} gives "3/0C/00", the same
// shape the command line parses for --write-error. The longest result, "FF/FF/FF", fits the
// 16-byte buffer with its terminator.
std::string SenseText(const TSense& s) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%X/%02X/%02X", s.key, s.asc, s.ascq);
  return buf;
}

}  // namespace

// Overwritable media are named only by their formatted flag. Other media are named by the
// DiscStatus code (0 blank, 1 appendable, 2 complete), and any other code falls back to the
// formatted flag.
std::string DiscStateName(const TDisc& disc) {
  if (disc.IsOverwritable()) return disc.formatted ? "formatted" : "unformatted";
  switch (disc.DiscStatus()) {
    case 0: return "blank";
    case 1: return "appendable";
    case 2: return "complete";
    default: return disc.formatted ? "formatted" : "unformatted";
  }
}

template <typename Fn>
bool TVdriveControl::Modify(int drive, bool create, Fn&& change, std::string* error, bool recover) {
  if (drive < 0 || drive >= kMaxDrives) {
    if (error) *error = "no such drive: " + std::to_string(drive);
    return false;
  }
  TDriveStore store(folder_, drive);
  if (!store.Lock(error)) return false;
  TDriveState state;
  bool changed = false;
  // Load may fall back to the DefaultDrive state only when creation is allowed, which is when the
  // caller asked for it and always for drive 0.
  bool ok = store.Load(&state, DefaultDrive(drive), create || drive == 0, &changed, error);
  if (!ok && recover && store.Damaged()) {
    // Both copies torn or garbled: nothing of the old state can be trusted.
    ok = store.Reset(DefaultDrive(drive), error);
    if (ok) {
      // Reset has stored the default state, and the in-memory copy is set to match so that change
      // starts from what is on disk.
      state = DefaultDrive(drive);
      notice_ = "drive " + std::to_string(drive) + " had a damaged state; it was reset";
    }
  }
  if (ok) ok = change(state, store);
  if (ok) ok = store.Save(state, error);
  store.Unlock();
  return ok;
}

std::vector<int> TVdriveControl::Drives(std::string* error) {
  TDriveState state;
  // Reading drive 0 first creates its state when absent, so ListDrives always finds it. An error
  // from this read is left in *error, but the list is still returned.
  Read(0, &state, error);  // drive 0 exists by default
  return ListDrives(folder_);
}

// Does not load the old state at all, so it works even when both state copies are unreadable.
// notice_ is set only when the reset succeeds.
bool TVdriveControl::Reset(int drive, std::string* error) {
  if (drive < 0 || drive >= kMaxDrives) {
    if (error) *error = "no such drive: " + std::to_string(drive);
    return false;
  }
  TDriveStore store(folder_, drive);
  if (!store.Lock(error)) return false;
  const bool ok = store.Reset(DefaultDrive(drive), error);
  store.Unlock();
  if (ok) notice_ = "drive " + std::to_string(drive) + " was reset";
  return ok;
}

bool TVdriveControl::Read(int drive, TDriveState* state, std::string* error) {
  if (drive < 0 || drive >= kMaxDrives) {
    if (error) *error = "no such drive: " + std::to_string(drive);
    return false;
  }
  TDriveStore store(folder_, drive);
  if (!store.Lock(error)) return false;
  bool changed = false;
  // Only drive 0 may be created here, so a drive that was never inserted into stays unreadable.
  bool ok = store.Load(state, DefaultDrive(drive), drive == 0, &changed, error);
  store.Unlock();
  return ok;
}

bool TVdriveControl::ListText(std::string* text, std::string* error) {
  std::ostringstream o;
  // The first drive that fails to read ends the listing with false, and *text is left untouched.
  // The drive letter counts from V, e.g. drive 2 prints "X:".
  for (int drive : Drives(error)) {
    TDriveState s;
    if (!Read(drive, &s, error)) return false;
    o << drive << " " << static_cast<char>('V' + drive) << ": ";
    if (!s.present) {
      o << "empty";
    } else {
      o << s.disc.Info().description << " " << DiscStateName(s.disc);
      if (s.trayOpen) o << " (tray open)";
    }
    o << "\n";
  }
  *text = o.str();
  return true;
}

bool TVdriveControl::StatusText(int drive, std::string* text, std::string* error) {
  TDriveState s;
  if (!Read(drive, &s, error)) return false;
  std::ostringstream o;
  const TDisc& d = s.disc;
  o << "drive: " << drive << " (" << static_cast<char>('V' + drive) << ":)\n";
  o << "tray: " << (s.trayOpen ? "open" : "closed") << (s.locked ? ", locked" : "") << "\n";
  if (!s.present) {
    o << "medium: none\n";
  } else {
    o << "medium: " << d.Info().description << " (" << d.Info().name << ")\n";
    o << "state: " << DiscStateName(d) << "\n";
    o << "capacity: " << d.capacity << " blocks\n";
    if (d.IsOverwritable()) {
      // The block count is shown only for a formatted disc; otherwise "no".
      o << "formatted: " << (d.formatted ? std::to_string(d.formattedBlocks) + " blocks" : "no") << "\n";
      o << "written up to: " << d.highWater << "\n";
    } else {
      o << "sessions: " << d.closedSessions << " closed" << (d.HasOpenSession() ? ", 1 open" : "") << "\n";
      for (const TTrack& t : d.tracks) {
        o << "track " << t.number << ": session " << t.session << ", start " << t.start << ", size "
          << t.Size() << ", written " << t.written << ", " << (t.audio ? "audio" : "data") << ", "
          << (t.state == TTrackState::kClosed ? "closed" : t.state == TTrackState::kReserved ? "reserved" : "incomplete")
          << "\n";
      }
      // The next writable address is printed only while the disc has an invisible track to append
      // to.
      if (d.HasInvisibleTrack()) o << "next writable address: " << d.NextTrackStart() << "\n";
      o << "free: " << d.FreeBlocks() << " blocks\n";
    }
  }
  const TFaults& f = s.faults;
  if (f.Any()) {
    o << "faults:";
    // A negative LBA means this fault is not armed, so LBA 0 is a valid target.
    if (f.writeErrorLba >= 0) o << " write-error " << f.writeErrorLba << ":" << SenseText(f.writeErrorSense);
    if (f.readErrorLba >= 0) o << " read-error " << f.readErrorLba << ":" << SenseText(f.readErrorSense);
    if (f.busyCount > 0) o << " busy " << f.busyCount;
    if (f.notReadyCount > 0) o << " not-ready " << f.notReadyCount;
    // Unlike the counts above, 0 arms this fault, because only a negative value means off.
    if (f.removeAfterWrites >= 0) o << " remove-after " << f.removeAfterWrites;
    if (f.unitAttention > 0) o << " unit-attention " << f.unitAttention;
    if (f.slow) o << " slow";
    if (f.audio.readOffsetSamples != 0) o << " read-offset " << f.audio.readOffsetSamples;
    for (const TCorruptRange& r : f.audio.corrupt) o << " corrupt " << r.lba << ":" << r.count;
    o << "\n";
  }
  *text = o.str();
  return true;
}

bool TVdriveControl::Insert(int drive, TMediaKind kind, int64_t blocks, std::string* error) {
  const TMediaInfo* info = FindMedia(kind);
  if (!info) {
    if (error) *error = "unknown medium";
    return false;
  }
  // Validation happens before any lock is taken. blocks 0 passes the check and keeps the medium's
  // full size, while anything above defaultCapacity is refused.
  if (blocks < 0 || blocks > info->defaultCapacity) {
    if (error) *error = "a " + std::string(info->description) + " holds at most " +
                        std::to_string(info->defaultCapacity) + " blocks";
    return false;
  }
  return Modify(
      drive, true,
      [&](TDriveState& s, TDriveStore& store) {
        // The old medium's data is erased before the new disc exists, so no old block can show
        // through. A failed erase aborts Insert without saving.
        if (!store.EraseData()) {
          if (error) *error = "cannot reset " + store.DataPath();
          return false;
        }
        s.present = true;
        s.trayOpen = false;
        s.locked = false;
        s.disc = NewDisc(kind, blocks);
        s.operationLeft = 0;
        // The new generation makes a running TVirtualDrive answer its next non-exempt command with
        // MEDIUM MAY HAVE CHANGED.
        ++s.generation;
        return true;
      },
      error, true);
}

bool TVdriveControl::Eject(int drive, std::string* error) {
  // create is false, so a drive other than 0 whose state cannot be loaded fails here. The erase
  // result is not checked, and the host's prevent lock is cleared along with the medium.
  return Modify(drive, false, [&](TDriveState& s, TDriveStore& store) {
    store.EraseData();
    s.present = false;
    s.trayOpen = false;
    s.locked = false;
    s.disc = TDisc{};
    s.operationLeft = 0;
    ++s.generation;
    return true;
  }, error);
}

bool TVdriveControl::ArmFaults(int drive, const TFaults& faults, std::string* error) {
  return Modify(drive, false, [&](TDriveState& s, TDriveStore&) {
    // The whole fault set is replaced, so any fault absent from the new set is switched off.
    s.faults = faults;
    return true;
  }, error);
}

bool TVdriveControl::ClearFaults(int drive, std::string* error) {
  // Stores a default-constructed TFaults.
  return ArmFaults(drive, TFaults{}, error);
}

bool TVdriveControl::Export(int drive, const std::string& outPath, std::vector<int64_t>* sessionStarts,
                            std::string* error) {
  // The lock is held from Load until the last block is written, so the copied blocks match the
  // state just loaded.
  TDriveStore store(folder_, drive);
  if (!store.Lock(error)) return false;
  TDriveState s;
  bool changed = false;
  bool ok = store.Load(&s, DefaultDrive(drive), drive == 0, &changed, error);
  if (ok && !s.present) {
    if (error) *error = "drive " + std::to_string(drive) + " holds no medium";
    ok = false;
  }
  const TDisc& d = s.disc;
  int64_t end = 0;
  if (ok) {
    // The export ends at highWater for overwritable media, or at the furthest next writable
    // address of any written data track. Audio tracks never extend it.
    if (d.IsOverwritable()) {
      end = d.highWater;
    } else {
      for (const TTrack& t : d.tracks) {
        if (!t.audio && t.written > 0) end = std::max(end, t.Nwa());
      }
      if (sessionStarts) {
        // Adds the start of the first written data track in each new session. Results are appended
        // to the vector without clearing it. For example, data tracks in session 1 at 0 and
        // session 2 at 12000 give {0, 12000}.
        int lastSession = 0;
        for (const TTrack& t : d.tracks) {
          if (!t.audio && t.written > 0 && t.session != lastSession) {
            sessionStarts->push_back(t.start);
            lastSession = t.session;
          }
        }
      }
    }
  }
  // Also rejects a disc that holds only audio tracks.
  if (ok && end == 0) {
    if (error) *error = "the disc holds no recorded data";
    ok = false;
  }
  std::ofstream out;
  if (ok) {
    out.open(outPath, std::ios::binary | std::ios::trunc);
    if (!out) {
      if (error) *error = "cannot write " + outPath;
      ok = false;
    }
  }
  // 256 blocks of 2048 bytes, a 512 KiB buffer. For end 1000 the last pass copies 232 blocks from
  // LBA 768.
  constexpr int64_t kChunk = 256;
  std::vector<uint8_t> buffer(kChunk * 2048);
  for (int64_t lba = 0; ok && lba < end; lba += kChunk) {
    int64_t n = std::min(kChunk, end - lba);
    // CD slots hold raw sectors, so only the 2048 user bytes are copied: from offset 24 for data
    // mode 2, from 16 otherwise. Gaps, audio and unrecorded blocks become zeros.
    if (d.IsCd()) {
      for (int64_t i = 0; i < n && ok; ++i) {
        uint8_t* p = buffer.data() + i * 2048;
        int t = d.TrackIndexOf(lba + i);
        if (t >= 0 && d.IsRecorded(lba + i) && !d.tracks[static_cast<size_t>(t)].audio) {
          size_t offset = d.tracks[static_cast<size_t>(t)].dataMode == 2 ? 24 : 16;
          ok = store.ReadSlots(d, lba + i, offset, p, 2048, 1);
        } else {
          std::fill(p, p + 2048, 0);
        }
      }
    } else {
      ok = store.ReadSlots(d, lba, 0, buffer.data(), 2048, static_cast<size_t>(n));
    }
    if (ok) out.write(reinterpret_cast<const char*>(buffer.data()), n * 2048);
    if (ok && !out) {
      if (error) *error = "cannot write " + outPath;
      ok = false;
    }
  }
  store.Unlock();
  return ok;
}

bool TVdriveControl::ExportAudio(int drive, const std::string& outDir, std::vector<std::string>* written,
                                 std::string* error) {
  TDriveState s;
  // State is loaded under its own lock. The slot reads below take a second lock.
  if (!Read(drive, &s, error)) return false;
  if (!s.present || !s.disc.IsCd()) {
    if (error) *error = "drive " + std::to_string(drive) + " holds no CD";
    return false;
  }
  std::error_code ec;
  // Errors are ignored here. A folder that cannot be made shows up as a failed WAV open.
  fs::create_directories(outDir, ec);
  TDriveStore store(folder_, drive);
  if (!store.Lock(error)) return false;
  const TDisc& d = s.disc;
  bool ok = true;
  int audioCount = 0;
  for (const TTrack& t : d.tracks) {
    if (!t.audio || t.written == 0) continue;
    ++audioCount;
    char name[32];
    std::snprintf(name, sizeof(name), "track%02d.wav", t.number);
    std::string path = (fs::path(outDir) / name).string();
    // Only blocks that are both written and inside the track are exported. The WAV is sized up
    // front at 2352 bytes per block.
    int64_t blocks = std::min(t.written, t.Size());
    TWavWriter wav;
    if (!wav.Open(path, static_cast<uint64_t>(blocks) * 2352)) {
      if (error) *error = "cannot write " + path;
      ok = false;
      break;
    }
    // 75 raw 2352-byte CD audio blocks make one second of audio per read.
    std::vector<uint8_t> buffer(2352 * 75);
    for (int64_t lba = 0; ok && lba < blocks; lba += 75) {
      int64_t n = std::min<int64_t>(75, blocks - lba);
      ok = store.ReadSlots(d, t.start + lba, 0, buffer.data(), 2352, static_cast<size_t>(n)) &&
           wav.Write(buffer.data(), static_cast<size_t>(n) * 2352);
    }
    if (ok) ok = wav.Close();
    // The first failing track stops the export. Files finished before it stay on disk, and the cue
    // sheet is not written.
    if (!ok) {
      if (error) *error = "cannot write " + path;
      break;
    }
    if (written) written->push_back(path);
  }
  store.Unlock();
  // audioCount counts only audio tracks that have written blocks.
  if (ok && audioCount == 0) {
    if (error) *error = "the disc holds no audio tracks";
    return false;
  }
  return ok && WriteCueExport(outDir, d, nullptr, error);
}

}  // namespace qmk::vrecorder
