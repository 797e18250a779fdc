// The tree stream of project files: the layout in which the tree view of the
// original program wrote all its nodes, little-endian:
//
//   magic: 12 bytes (U+2045 "V" "T" U+0002 " " U+2046 as UTF-16)
//   count of top-level nodes: u32
//   node chunk per top-level node
//
// Every chunk opens with two u32 (type, size of what follows the header).
//   node chunk (1): base chunk, user chunk, caption chunk
//   base chunk (2): 17-byte body (child count u32, height u32, states u16,
//                   alignment, check state, check type, reserved u32), its
//                   size also covering the node chunks of the children that
//                   follow the body
//   user chunk (4): the QueueItem record (three length-prefixed 8-bit strings
//                   around a 52-byte fixed part); left out when empty
//   caption chunk (3): the Name in UTF-16, only when the Name is not empty
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "compilation/queue_item.h"

namespace qmk::compilation {

// The stream for every child of `root`, each with its whole subtree.
std::string WriteTreeStream(const TQueueNode& root);

// Reads a stream into a new root. Null on anything malformed: counts, chunk
// sizes and string lengths are checked against the bytes present, and
// nesting is limited, so hostile files cost little. IconsResolved is cleared
// on every node read.
std::unique_ptr<TQueueNode> ReadTreeStream(std::string_view bytes);

// The QueueItem record of a user chunk, exposed for tests.
std::string WriteQueueItem(const QueueItem& item);

}  // namespace qmk::compilation
