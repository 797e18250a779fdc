// Heap bytes per entry of the two trees a 200,000-entry compilation lives
// in: the window's compilation (one node per item) and the engine's image
// tree, each built the way the program builds it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>

#include "compilation/queue_item.h"
#include "engine/tree/image_builder.h"

using namespace qmk;

namespace {

// 2,000 folders × (99 files + the folder itself) = 200,000 items, the divisor used for bytes per
// item.
constexpr int kFolders = 2000;
constexpr int kFilesPerFolder = 99;

// mallinfo2 (glibc) reports uordblks for bytes in allocated chunks and hblkhd for bytes in mmapped
// blocks. Their sum counts both small and large allocations.
size_t HeapInUse() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

std::string FolderPath(int d) { return "/var/tmp/qmk-bench/tiny/folder " + std::to_string(d); }
std::string FileName(int f) { return "tiny file " + std::to_string(f) + ".txt"; }
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void BM_CompilationBytesPerItem(benchmark::State& state) {
  double perItem = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    // The tree is built, measured and destroyed within each iteration. Each iteration's "before"
    // therefore starts after the previous tree has been freed.
    auto root = std::make_unique<compilation::TQueueNode>();
    for (int d = 0; d < kFolders; ++d) {
      auto folder = std::make_unique<compilation::TQueueNode>();
      folder->item.Name = Wide("folder " + std::to_string(d));
      folder->item.Path = FolderPath(d);
      folder->item.IsFolder = 1;
      // Append returns the node now held in the tree; that node serves as the parent because
      // folder has been moved from.
      compilation::TQueueNode* parent = root->Append(std::move(folder));
      for (int f = 0; f < kFilesPerFolder; ++f) {
        auto file = std::make_unique<compilation::TQueueNode>();
        file->item.Name = Wide(FileName(f));
        file->item.Path = FolderPath(d) + "/" + FileName(f);
        file->item.Size = 1 + f * 9;
        parent->Append(std::move(file));
      }
    }
    // Measured while root is still alive. The root node itself is not in the 200,000 divisor, but
    // its heap use is in the difference.
    perItem = static_cast<double>(HeapInUse() - before) / (kFolders * (kFilesPerFolder + 1));
    benchmark::DoNotOptimize(root.get());
  }
  state.counters["bytes/item"] = perItem;
  // Shown next to bytes/item so a reader can compare the fixed record size with the heap cost per
  // item.
  state.counters["sizeof QueueItem"] = sizeof(compilation::QueueItem);
}
BENCHMARK(BM_CompilationBytesPerItem)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImageTreeBytesPerEntry(benchmark::State& state) {
  double perEntry = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    {
      engine::TImageBuilder b;
      for (int d = 0; d < kFolders; ++d) {
        const std::u16string folder = Wide("folder " + std::to_string(d));
        engine::TDirEntry* dir = engine::CreateFolder(b, u"\\", folder);
        for (int f = 0; f < kFilesPerFolder; ++f) {
          platform::TFindData data;
          data.attributes = platform::kAttrArchive;
          data.longName = Wide(FileName(f));
          data.SetSize(1 + f * 9);
          const std::u16string source = Wide(FolderPath(d) + "/" + FileName(f));
          // The source path is passed here, unlike the layout bench, which passes nullptr.
          engine::CreateEntry(b, dir, data, true, 0, &source);
        }
      }
      // Divides by the builder's own file count, not by a fixed 200,000.
      perEntry = static_cast<double>(HeapInUse() - before) / b.files.size();
      benchmark::DoNotOptimize(b.root);
    }
  }
  state.counters["bytes/entry"] = perEntry;
  state.counters["sizeof TFileEntry"] = sizeof(engine::TFileEntry);
}
// Three fixed iterations; the counter keeps the value from the last one.
BENCHMARK(BM_ImageTreeBytesPerEntry)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
