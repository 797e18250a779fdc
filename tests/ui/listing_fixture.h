// A small compilation with hostile names, a hand-made folder and an audio
// file, built by hand so every detail of the listing is fixed.
#pragma once

#include <memory>
#include <string>

#include "compilation/compilation.h"

namespace qmk::test {

inline compilation::TQueueNode* AddNode(compilation::TQueueNode& parent, std::u16string name, std::string path,
                                        bool folder, std::int64_t size = 0, double duration = -1.0) {
  auto node = std::make_unique<compilation::TQueueNode>();
  auto& item = node->item;
  item.Name = std::move(name);
  item.Path = std::move(path);
  item.IsFolder = folder ? 1 : 0;
  item.TypeName = folder ? "Folder" : "Text <\"doc\">";
  item.Attributes = folder ? 0x10 : 0x21;
  item.Modified = 45000.5;  // 15/03/2023 12:00:00
  item.Size = size;
  item.Duration = duration;
  item.IsAudio = duration >= 0 ? 1 : 0;
  item.DetailsLoaded = 1;
  return parent.Append(std::move(node));
}

// <b>Docs</b>/ (folder from disc) holding a&b.txt; New Folder (hand-made);
// song.mp3 of 3 min 25.5 s and 35,000,000 bytes.
inline void FillListingTree(compilation::TCompilation& compilation) {
  auto& root = compilation.Root();
  auto* docs = AddNode(root, u"<b>Docs</b>", "/src/<script>alert(1)</script>", true);
  AddNode(*docs, u"a&b.txt", "/src/a&b.txt", false, 1234);
  AddNode(root, u"New Folder", "", true);
  auto* song = AddNode(root, u"song.mp3", "/music/song.mp3", false, 35000000, 205.5);
  song->item.TypeName = "MP3 audio";
}

}  // namespace qmk::test
