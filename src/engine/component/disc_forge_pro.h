// TDiscForgePro: the one object through which the rest of the program uses
// the data engine: burn options, the image file tree, the layout, the write
// jobs, progress queries and completion events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/cache/block_cache.h"
#include "engine/tree/image_builder.h"
#include "engine/write/write_job.h"
#include "platform/dispatcher.h"

namespace qmk::engine {

class TDiscForgePro;

using TAddFileEvent =
    std::function<void(TDiscForgePro* sender, const std::u16string* path, TFindData& findData, bool& skip)>;
using TWriteDoneEvent = std::function<void(TDiscForgePro* sender, uint8_t deviceId, bool writeFailed)>;

class TDiscForgePro {
 public:
  // Events are delivered through `dispatcher` (the thread that owns the user
  // interface); without one they run on the engine thread.
  explicit TDiscForgePro(platform::IDispatcher* dispatcher = nullptr);
  ~TDiscForgePro();
  TDiscForgePro(const TDiscForgePro&) = delete;
  TDiscForgePro& operator=(const TDiscForgePro&) = delete;

  // Options.
  bool BurnProof = true;
  bool TestWrite = false;
  bool FinalizeDisc = false;
  void SetReplaceFile(bool on) { b_.replaceFile = on; }
  bool ReplaceFile() const { return b_.replaceFile; }
  void SetVolumeID(const std::u16string& id);
  std::string VolumeID() const { return b_.volumeId8; }
  void SetCacheSize(uint32_t mib);
  uint32_t CacheSize() const { return cacheBytes_ / (1024 * 1024); }
  uint32_t CacheBytes() const { return cacheBytes_; }
  void SetJolietFileSystem(bool on) { b_.joliet = on; }
  bool JolietFileSystem() const { return b_.joliet; }
  void SetISO9660v1999FS(bool on) { b_.iso1999 = on; }
  bool ISO9660v1999FS() const { return b_.iso1999; }
  // A layout made with the other setting has no room (or room to spare) for
  // the bridge: changing it asks for a new layout.
  void SetUDFBridge(bool on) {
    if (on != b_.udfBridge) b_.layoutValid = false;
    b_.udfBridge = on;
  }
  bool UDFBridge() const { return b_.udfBridge; }
  // El Torito boot image. An empty path, or a file that is not 2048,
  // 1228800, 1474560 or 2949120 bytes long, is ignored and the boot image
  // stays as it was; Clear removes it.
  void SetBootImage(const std::u16string& path);
  std::u16string BootImage() const { return b_.bootImagePath; }
  std::string Version() const;

  // Events.
  TAddFileEvent OnAddFile;
  TWriteDoneEvent OnWriteDone;

  // Image tree and layout.
  void Clear();
  TDirEntry* CreateFolder(const std::u16string& parentPath, const std::u16string& name);
  TAddResult AddFile(const std::u16string& folderPath, const std::u16string& sourcePath,
                     const std::u16string& shortName, const std::u16string& longName);
  uint32_t ComputeLayout();

  // Listings.
  uint32_t FileCount() const { return static_cast<uint32_t>(b_.files.size()); }
  uint32_t FolderCount() const { return static_cast<uint32_t>(b_.dirsA.size()); }
  std::u16string FileSourcePath(uint32_t index) const;
  std::u16string FileLongName(uint32_t index) const;

  // Jobs.
  bool SaveImageFile(const std::u16string& path);
  void Abort();
  // Waits until the running job has ended (its event may still be queued).
  void WaitForJob();
  uint32_t LastError();
  std::string LastErrorText();

  // Progress.
  uint16_t Status() const { return b_.status; }
  uint32_t ImageSectors() const { return b_.layout.volumeSize; }
  uint32_t SectorsWritten() const { return b_.sectorsWritten; }
  uint32_t SectorsCached() const { return cache_.sectorsCached; }
  uint32_t SectorsVerified() const { return b_.sectorsVerified; }
  uint64_t BytesInCache() const { return static_cast<uint64_t>(cache_.QueuedCount()) * kBlockSize; }
  uint32_t CurrentReadFile() const { return cache_.currentReadFile; }
  uint32_t CurrentWriteFile() const { return b_.currentWriteFile; }

  TImageBuilder& Builder() { return b_; }
  const TImageBuilder& Builder() const { return b_; }

 private:
  void RaiseWriteDone(bool failed);

  platform::IDispatcher* dispatcher_;
  TImageBuilder b_;
  TBlockCache cache_;
  TWriteJob writeJob_;
  uint32_t cacheBytes_ = kDefaultCacheMiB * 1024u * 1024u;
  uint32_t lastErrorCode_ = 0;
};

}  // namespace qmk::engine
