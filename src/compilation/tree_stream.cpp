/*
 * Serializes the compilation tree as nested little-endian chunks and parses it back with bounds
 * checks at every step. WriteTreeStream writes the magic and a top-level count, then WriteNode
 * recurses. Each node's base chunk wraps the children's node chunks after its fixed 17-byte body,
 * then a user chunk holds the WriteQueueItem record. ReadTreeStream mirrors this through ReadNode
 * and ReadNodeBody, each chunk getting its own TReader over exactly its bytes. A nested chunk
 * therefore cannot read past its parent's declared size.
 */
#include "compilation/tree_stream.h"

#include <cstring>

#include "platform/text_codec.h"

namespace qmk::compilation {

namespace {

// Compared byte for byte against the start of the stream; it is never parsed.
constexpr unsigned char kMagic[12] = {0x45, 0x20, 0x56, 0x00, 0x54, 0x00,
                                      0x02, 0x00, 0x20, 0x00, 0x46, 0x20};
constexpr std::uint32_t kNodeChunk = 1;
constexpr std::uint32_t kBaseChunk = 2;
constexpr std::uint32_t kCaptionChunk = 3;
constexpr std::uint32_t kUserChunk = 4;
// Child count 4, height 4, states 2, three single bytes, reserved 4.
constexpr std::uint32_t kBaseBodySize = 17;
constexpr std::uint32_t kDefaultNodeHeight = 18;
constexpr int kMaxDepth = 256;

class TWriter {
 public:
  void U8(std::uint8_t v) { out.push_back(static_cast<char>(v)); }
  void U16(std::uint16_t v) {
    for (int i = 0; i < 2; ++i) U8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) U8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void Double(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U64(bits);
  }
  void String(const std::string& s) {
    U32(static_cast<std::uint32_t>(s.size()));
    out += s;
  }
  // Reserves a chunk header; Close fills in the size.
  std::size_t Open(std::uint32_t type) {
    U32(type);
    std::size_t at = out.size();
    U32(0);
    return at;
  }
  void Close(std::size_t at) {
    // The size counts only what follows the 4-byte size field. For example, Open at an empty
    // buffer returns at = 4; after a 17-byte body out.size() is 25, so size = 25 - 4 - 4 = 17.
    std::uint32_t size = static_cast<std::uint32_t>(out.size() - at - 4);
    for (int i = 0; i < 4; ++i)
      out[at + static_cast<std::size_t>(i)] = static_cast<char>(size >> (8 * i));
  }
  std::string out;
};

class TReader {
 public:
  explicit TReader(std::string_view bytes) : b_(bytes) {}
  // pos_ never exceeds the size, since every read checks Need first, so the subtraction cannot
  // wrap.
  bool Need(std::size_t n) const { return b_.size() - pos_ >= n; }
  bool U8(std::uint8_t& v) {
    if (!Need(1)) return false;
    v = static_cast<std::uint8_t>(b_[pos_++]);
    return true;
  }
  bool U32(std::uint32_t& v) {
    if (!Need(4)) return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(b_[pos_++])) << (8 * i);
    return true;
  }
  bool U64(std::uint64_t& v) {
    if (!Need(8)) return false;
    v = 0;
    for (int i = 0; i < 8; ++i)
      v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(b_[pos_++])) << (8 * i);
    return true;
  }
  bool Double(double& v) {
    std::uint64_t bits;
    if (!U64(bits)) return false;
    std::memcpy(&v, &bits, sizeof v);
    return true;
  }
  bool Bytes(std::size_t n, std::string_view& out) {
    if (!Need(n)) return false;
    out = b_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  bool String(std::string& s) {
    std::uint32_t n;
    std::string_view bytes;
    if (!U32(n) || !Bytes(n, bytes)) return false;
    // The length prefix is checked against the remaining bytes before anything is copied. The
    // bytes then go through the code-page decoder.
    s = platform::DecodeCodePageText(bytes);
    return true;
  }
  bool AtEnd() const { return pos_ >= b_.size(); }

 private:
  std::string_view b_;
  std::size_t pos_ = 0;
};

void WriteNode(TWriter& w, const TQueueNode& node) {
  std::size_t nodeAt = w.Open(kNodeChunk);
  // Opened before the children are written, so its size also covers their node chunks, as
  // ReadNodeBody expects.
  std::size_t baseAt = w.Open(kBaseChunk);
  w.U32(static_cast<std::uint32_t>(node.children.size()));
  w.U32(kDefaultNodeHeight);
  w.U16(0);  // states: nothing worth keeping
  w.U8(0);   // alignment
  w.U8(0);   // check state
  w.U8(0);   // check type
  w.U32(0);  // reserved
  for (const auto& child : node.children) WriteNode(w, *child);
  w.Close(baseAt);
  std::size_t userAt = w.Open(kUserChunk);
  // Written for every node, the root's children included, even when the item holds only defaults.
  w.out += WriteQueueItem(node.item);
  w.Close(userAt);
  if (!node.item.Name.empty()) {
    std::size_t captionAt = w.Open(kCaptionChunk);
    for (char16_t ch : node.item.Name) w.U16(static_cast<std::uint16_t>(ch));
    w.Close(captionAt);
  }
  w.Close(nodeAt);
}

bool ReadQueueItem(std::string_view bytes, QueueItem& item) {
  TReader r(bytes);
  std::string name;
  std::uint32_t u32;
  std::uint64_t u64;
  std::uint8_t flags[4];
  // The fields must come in exactly the order WriteQueueItem writes them. Any short read fails the
  // whole node.
  if (!r.String(name) || !r.String(item.Path) || !r.String(item.TypeName)) return false;
  if (!r.U32(u32)) return false;
  item.Attributes = static_cast<std::int32_t>(u32);
  if (!r.Double(item.Modified)) return false;
  if (!r.U32(u32)) return false;
  // Reinterprets the u32 written from the signed value, so -1 written as 0xFFFFFFFF comes back as
  // -1.
  item.OpenIcon = static_cast<std::int32_t>(u32);
  if (!r.U32(u32)) return false;
  item.Icon = static_cast<std::int32_t>(u32);
  if (!r.U64(u64)) return false;
  item.Size = static_cast<std::int64_t>(u64);
  if (!r.Double(item.Duration)) return false;
  for (auto& f : flags) {
    if (!r.U8(f)) return false;
  }
  item.IsFolder = flags[0] ? 1 : 0;
  // flags[1] (IconsResolved) is read only to step past it.
  item.DetailsLoaded = flags[2] ? 1 : 0;
  item.IsAudio = flags[3] ? 1 : 0;
  // Image list positions do not survive a restart.
  item.IconsResolved = 0;
  item.Name = platform::Utf8ToUtf16(name);
  return true;
}

bool ReadNode(TReader& r, TQueueNode& parent, int depth);

// Reads the node chunk's content (`body`) into a new child of `parent`.
bool ReadNodeBody(std::string_view body, TQueueNode& parent, int depth) {
  // Limits recursion so deeply nested input fails instead of exhausting the stack.
  if (depth > kMaxDepth) return false;
  TReader r(body);
  auto node = std::make_unique<TQueueNode>();
  bool haveBase = false;
  bool haveCaption = false;
  std::u16string caption;
  while (!r.AtEnd()) {
    std::uint32_t type, size;
    std::string_view content;
    if (!r.U32(type) || !r.U32(size) || !r.Bytes(size, content)) return false;
    if (type == kBaseChunk) {
      // A second base chunk would append the children twice.
      if (haveBase || size < kBaseBodySize) return false;
      haveBase = true;
      TReader base(content);
      std::uint32_t childCount;
      std::string_view skip;
      if (!base.U32(childCount) || !base.Bytes(kBaseBodySize - 4, skip)) return false;
      // Each child needs at least a node header and a base chunk.
      if (childCount > (size - kBaseBodySize) / (8 + 8 + kBaseBodySize)) return false;
      for (std::uint32_t i = 0; i < childCount; ++i) {
        if (!ReadNode(base, *node, depth + 1)) return false;
      }
      // The children must fill the base chunk exactly; leftover bytes make the node malformed.
      if (!base.AtEnd()) return false;
    } else if (type == kUserChunk) {
      if (!ReadQueueItem(content, node->item)) return false;
    } else if (type == kCaptionChunk) {
      // An odd size cannot be whole UTF-16 units.
      if (size % 2 != 0) return false;
      caption.clear();
      for (std::size_t i = 0; i + 1 < content.size(); i += 2) {
        caption.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(content[i]) |
                                                (static_cast<std::uint8_t>(content[i + 1]) << 8)));
      }
      haveCaption = true;
    }
    // Chunks of other kinds belong to other tree features; skip them.
  }
  // Every node needs a base chunk; user and caption chunks are optional. Without a user chunk the
  // item keeps its defaults.
  if (!haveBase) return false;
  // The caption keeps the full UTF-16 form of the name.
  if (haveCaption && !caption.empty()) node->item.Name = caption;
  // A file holds no children, whatever the stream says.
  if (!node->IsFolder() && !node->children.empty()) return false;
  // Appended only after full validation. On failure `node` and its subtree are freed, and the
  // caller then drops the whole tree.
  parent.Append(std::move(node));
  return true;
}

bool ReadNode(TReader& r, TQueueNode& parent, int depth) {
  std::uint32_t type, size;
  std::string_view body;
  // Anything but a node chunk where a node is expected fails.
  if (!r.U32(type) || !r.U32(size) || type != kNodeChunk || !r.Bytes(size, body)) return false;
  return ReadNodeBody(body, parent, depth);
}

}  // namespace

std::string WriteQueueItem(const QueueItem& item) {
  TWriter w;
  w.String(platform::Utf16ToUtf8(item.Name));
  w.String(item.Path);
  w.String(item.TypeName);
  w.U32(static_cast<std::uint32_t>(item.Attributes));
  w.Double(item.Modified);
  // Negative values are stored in two's complement; ReadQueueItem casts them back.
  w.U32(static_cast<std::uint32_t>(item.OpenIcon));
  w.U32(static_cast<std::uint32_t>(item.Icon));
  w.U64(static_cast<std::uint64_t>(item.Size));
  w.Double(item.Duration);
  w.U8(item.IsFolder);
  w.U8(item.IconsResolved);
  w.U8(item.DetailsLoaded);
  w.U8(item.IsAudio);
  return w.out;
}

std::string WriteTreeStream(const TQueueNode& root) {
  TWriter w;
  w.out.append(reinterpret_cast<const char*>(kMagic), sizeof kMagic);
  w.U32(static_cast<std::uint32_t>(root.children.size()));
  for (const auto& child : root.children) WriteNode(w, *child);
  return w.out;
}

std::unique_ptr<TQueueNode> ReadTreeStream(std::string_view bytes) {
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return nullptr;
  TReader r(bytes.substr(sizeof kMagic));
  std::uint32_t count;
  if (!r.U32(count)) return nullptr;
  // A cheap bound before reading: each top-level node needs at least 33 bytes.
  if (count > bytes.size() / (8 + 8 + kBaseBodySize)) return nullptr;
  auto root = std::make_unique<TQueueNode>();
  // The root carries no item of its own; only the flag is set.
  root->item.IsFolder = 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!ReadNode(r, *root, 0)) return nullptr;
  }
  return root;
}

}  // namespace qmk::compilation
