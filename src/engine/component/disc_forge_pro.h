// TDiscForgePro: the one object through which the rest of the program uses
// the data engine: burn options, the image file tree, the layout, the write
// jobs, progress queries and completion events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "device/scsi_device.h"
#include "engine/cache/block_cache.h"
#include "engine/erase/erase_thread.h"
#include "engine/verify/verify_thread.h"
#include "engine/write/disc_target.h"
#include "engine/tree/image_builder.h"
#include "engine/write/write_job.h"
#include "platform/dispatcher.h"

namespace qmk::engine {

class TDiscForgePro;

// Why a write is refused before it starts.
constexpr const char* kDiscNotWritableText = "Medium is not writable";
constexpr const char* kDriveCannotWriteText = "Unable to recognize CD/DVD/BLU RAY/HD-DVD burner";
constexpr const char* kCannotSimulateText =
    "A test write is not possible on this medium (only CD-R, CD-RW, DVD-R and DVD-RW can simulate): nothing was written";
enum class TWriteRefusal { kNone, kDriveCannotWrite, kDiscNotWritable, kCannotSimulate };
// True for the media whose drives can simulate a write (the test write of
// the write parameters page); others would really write.
bool CanSimulateWrite(uint8_t medium);

using TAddFileEvent =
    std::function<void(TDiscForgePro* sender, const std::u16string* path, TFindData& findData, bool& skip)>;
using TWriteDoneEvent = std::function<void(TDiscForgePro* sender, uint8_t deviceId, bool writeFailed)>;
using TEraseDoneEvent = std::function<void(TDiscForgePro* sender, uint8_t deviceId, bool eraseFailed)>;
using TVerifyDoneEvent =
    std::function<void(TDiscForgePro* sender, uint8_t deviceId, int32_t fileId, bool failed)>;
// A fault of the volume as a reader finds it (a file missing from a tree, a
// record pointing elsewhere), named before the files are reported.
using TVerifyProblemEvent = std::function<void(TDiscForgePro* sender, const std::string& text)>;

class TDiscForgePro {
 public:
  // Events are delivered through `dispatcher` (the thread that owns the user
  // interface); without one they run on the engine thread.
  explicit TDiscForgePro(platform::IDispatcher* dispatcher = nullptr);
  ~TDiscForgePro();
  TDiscForgePro(const TDiscForgePro&) = delete;
  TDiscForgePro& operator=(const TDiscForgePro&) = delete;

  // Options kept in the device record.
  void SetBurnProof(bool on) { device_.SetBurnProof(on); }
  bool BurnProof() const { return device_.BurnProof(); }
  void SetTestWrite(bool on) { device_.SetTestWrite(on); }
  bool TestWrite() const { return device_.TestWrite(); }
  void SetFinalizeDisc(bool on) { device_.SetFinalizeDisc(on); }
  bool FinalizeDisc() const { return device_.FinalizeDisc(); }
  // Options of the image.
  void SetReplaceFile(bool on) { b_.replaceFile = on; }
  bool ReplaceFile() const { return b_.replaceFile; }
  void SetVolumeID(const std::u16string& id);
  std::string VolumeID() const { return b_.volumeId8; }
  void SetCacheSize(uint32_t mib);
  uint32_t CacheSize() const { return cacheBytes_ / (1024 * 1024); }
  uint32_t CacheBytes() const { return cacheBytes_; }
  // Changing a tree option asks for a new layout.
  void SetJolietFileSystem(bool on) {
    if (on != b_.joliet) b_.layoutValid = false;
    b_.joliet = on;
  }
  bool JolietFileSystem() const { return b_.joliet; }
  void SetISO9660v1999FS(bool on) {
    if (on != b_.iso1999) b_.layoutValid = false;
    b_.iso1999 = on;
  }
  bool ISO9660v1999FS() const { return b_.iso1999; }
  // A layout made with the other setting has no room (or room to spare) for
  // the bridge: changing it asks for a new layout.
  void SetUDFBridge(bool on) {
    if (on != b_.udfBridge) b_.layoutValid = false;
    b_.udfBridge = on;
  }
  bool UDFBridge() const { return b_.udfBridge; }
  // Rock Ridge in the primary tree (POSIX names, permissions, owners, times
  // and links for Linux and other Unix readers).
  void SetRockRidge(bool on) {
    if (on != b_.rockRidge) b_.layoutValid = false;
    b_.rockRidge = on;
  }
  bool RockRidge() const { return b_.rockRidge; }
  void SetRockRidgeMode(TRockRidgeMode mode) {
    if (mode != b_.rockRidgeMode) b_.layoutValid = false;
    b_.rockRidgeMode = mode;
  }
  TRockRidgeMode RockRidgeMode() const { return b_.rockRidgeMode; }
  // El Torito boot image. An empty path, or a file that is not 2048,
  // 1228800, 1474560 or 2949120 bytes long, is ignored and the boot image
  // stays as it was; Clear removes it.
  void SetBootImage(const std::u16string& path);
  std::u16string BootImage() const { return b_.bootImagePath; }
  std::string Version() const;

  // Events. A job uses the handlers set when it starts: set them before
  // WriteDisc, BurnImageFile, SaveImageFile, VerifyDisc or EraseDisc.
  TAddFileEvent OnAddFile;
  TWriteDoneEvent OnWriteDone;
  TEraseDoneEvent OnEraseDone;
  TVerifyDoneEvent OnVerifyDone;
  TVerifyProblemEvent OnVerifyProblem;

  // Image tree and layout.
  void Clear();
  TDirEntry* CreateFolder(const std::u16string& parentPath, const std::u16string& name);
  TAddResult AddFile(const std::u16string& folderPath, const std::u16string& sourcePath,
                     const std::u16string& shortName, const std::u16string& longName);
  // AddFile for a source the caller has looked up (opened) already.
  TAddResult AddFoundFile(const std::u16string& folderPath, const std::u16string& sourcePath,
                          const TFindData& found, const std::u16string& longName);
  // What the file system says of an added entry's source: its POSIX
  // attributes, its name bytes when they are not the long name in UTF-8, and
  // for a symbolic link kept as a link, its target.
  void SetSourceInfo(TFileEntry& entry, const TPosixInfo& info, const std::string& rockRidgeName = {},
                     const std::string& linkTarget = {});
  uint32_t ComputeLayout();
  // One line for each entry the last layout kept out of a tree.
  const std::vector<std::string>& LayoutNotes() const { return b_.rockRidgeNotes; }

  // Listings.
  uint32_t FileCount() const { return static_cast<uint32_t>(b_.files.size()); }
  uint32_t FolderCount() const { return static_cast<uint32_t>(b_.dirsA.size()); }
  std::u16string FileSourcePath(uint32_t index) const;
  std::u16string FileLongName(uint32_t index) const;

  // Jobs.
  bool SaveImageFile(const std::u16string& path);
  // False with "Aborted by user" when the abort flag is set before the write
  // starts (for example while a DVD-RW is formatted): nothing more is sent.
  bool WriteDisc();
  // Clears an abort left from an earlier job, before a job that can be aborted starts.
  void ClearAbort() { b_.abort = false; }
  // True when the disc ends in a session a burn left open (it failed, was
  // aborted or killed): its descriptors may list files that were never written.
  bool HasUnfinishedSession();
  bool BurnImageFile(const std::u16string& path);
  bool VerifyDisc();
  bool EraseDisc(bool quick);
  // Imports session `session` (0: the last one) into the folder at
  // `targetPath` (the root when unknown); returns the session number used,
  // or 0 when nothing could be imported (LastErrorText says why; a session
  // beyond the disc's is one such case).
  uint8_t ImportSession(uint8_t session, const std::string& targetPath);
  // One line per record of the imported session that was dropped.
  const std::vector<std::string>& ImportNotes() const { return importNotes_; }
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

  // Device pass-throughs.
  TSCSIDevice& Device() { return device_; }
  bool InitializeDevices(bool useExternalAspi, const char* aspiLibrary, const char* logFile) {
    return device_.InitializeDevices(useExternalAspi, aspiLibrary, logFile);
  }
  const char* GetDeviceName(int index) const { return device_.GetDeviceName(index); }
  uint16_t GetDeviceCount() const { return device_.GetDeviceCount(); }
  bool SelectDevice(int index) { return device_.SelectDevice(index); }
  bool SelectDeviceByLetter(char letter) { return device_.SelectDeviceByLetter(letter); }
  int GetCapability(int code) { return device_.GetCapability(code); }
  bool LoadMedium() { return device_.LoadMedium(false); }
  bool EjectMedium() { return device_.EjectMedium(false); }
  bool TestUnitReady() { return device_.TestUnitReady(); }
  uint8_t GetMediumType() { return device_.GetMediumType(); }
  bool IsMediumErasable() { return device_.IsMediumErasable(); }
  bool IsDiscWritable() { return device_.IsDiscWritable(); }
  // Whether a write of `medium` in the selected drive would be refused, and why.
  TWriteRefusal CheckWritable(uint8_t medium);
  bool IsWriter() const { return device_.IsWriter(); }
  int GetSessionCount() { return device_.GetSessionCount(); }
  uint32_t GetFreeBlocks() { return device_.GetFreeBlocks(); }
  uint32_t GetDiscCapacity() { return device_.GetDiscCapacity(); }
  bool SetSpeeds(uint16_t readSpeed, uint16_t writeSpeed) { return device_.SetSpeeds(readSpeed, writeSpeed); }
  bool SynchronizeCache() { return device_.SynchronizeCache(true); }
  uint32_t GetBufferSize() const { return device_.GetBufferSize(); }
  uint32_t GetBufferUsed() const { return device_.GetBufferUsed(); }
  // Transfer rates in KiB per second: each call returns the rate computed by
  // the previous one and computes a new one (one sampler per display).
  uint32_t SampleWriteRate();
  uint32_t SampleReadRate();

  // Retry and polling delays towards the drive (tests shorten them).
  TRetryTiming retryTiming;

 private:
  void PassOnAddFile();
  // True (with the error set) when the drive cannot write `medium` or the disc takes no more data.
  bool RefuseUnwritable(uint8_t medium);
  // The completion of a write job started now, with the handlers set now.
  TWriteDoneFn WriteDoneNotifier();
  void Post(std::function<void()> task);

  platform::IDispatcher* dispatcher_;
  TSCSIDevice device_;
  TImageBuilder b_;
  std::vector<std::string> importNotes_;
  TBlockCache cache_;
  TWriteJob writeJob_;
  uint32_t cacheBytes_ = kDefaultCacheMiB * 1024u * 1024u;
  uint32_t lastErrorCode_ = 0;
  std::unique_ptr<TVerifyDiscThread> verifyThread_;
  std::unique_ptr<TEraseThread> eraseThread_;
  uint32_t writeSample_ = 0, readSample_ = 0;
};

}  // namespace qmk::engine
