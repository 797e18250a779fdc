// One item of the compilation and the tree that holds them. The tree is the
// single input of the data job, the audio track list, project files and the
// printed listing, so it lives here without any user interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qmk::compilation {

constexpr std::size_t kMaxItemName = 106;
constexpr std::int64_t kMaxFileSize = 4294967296LL;  // 2^32 bytes is still accepted
constexpr std::uint32_t kHandMadeFolderAttributes = 0x10;

// A compilation can hold 200,000 items: the fields are ordered so that the
// record has no padding.
struct QueueItem {
  std::u16string Name;   // name on the disc, at most 106 characters when added
  std::string Path;      // full source path (UTF-8); empty for a hand-made folder
  std::string TypeName;  // type description of the source
  double Modified = 0;  // days since 30 Dec 1899, local time, DOS precision
  std::int64_t Size = 0;
  double Duration = -1.0;  // seconds when IsAudio
  std::int32_t Attributes = 0;
  std::int32_t OpenIcon = -1;
  std::int32_t Icon = -1;
  std::uint8_t IsFolder = 0;
  std::uint8_t IconsResolved = 0;
  std::uint8_t DetailsLoaded = 0;
  std::uint8_t IsAudio = 0;
};

// What the user set for an audio file as a track of an audio CD. Empty
// texts take the file's tags; a negative pause takes the setting "1.36".
struct TTrackEdit {
  std::string title;
  std::string performer;
  std::int32_t pauseMs = -1;
  bool Empty() const { return title.empty() && performer.empty() && pauseMs < 0; }
};

// A node of the compilation tree. The root node carries no item of its own.
struct TQueueNode {
  QueueItem item;
  // Kept beside the item (few files have one) so that items stay small.
  std::unique_ptr<TTrackEdit> track;
  TQueueNode* parent = nullptr;
  std::vector<std::unique_ptr<TQueueNode>> children;

  bool IsFolder() const { return item.IsFolder != 0; }
  // Position among the parent's children, or -1 for the root.
  int Row() const;
  // The child whose Name equals `name` ignoring case, or null.
  TQueueNode* FindChild(std::u16string_view name) const;
  // Appends `child` (taking ownership) and returns it.
  TQueueNode* Append(std::unique_ptr<TQueueNode> child);
  TQueueNode* Insert(std::size_t index, std::unique_ptr<TQueueNode> child);
  // Detaches this node from its parent; the caller owns it afterwards.
  std::unique_ptr<TQueueNode> Detach();
  // True when `other` is this node or lies below it.
  bool Contains(const TQueueNode* other) const;
};

// A deep copy of `node` and everything below it, without a parent.
std::unique_ptr<TQueueNode> CloneTree(const TQueueNode& node);

}  // namespace qmk::compilation
