// Layout and header of a 200,000-entry tree (2,000 folders of 99 files).
#include <benchmark/benchmark.h>

#include <string>

#include "engine/iso/header.h"
#include "engine/iso/layout.h"
#include "engine/tree/image_builder.h"
#include "engine/udf/udf_bridge.h"

using namespace qmk::engine;

namespace {

// Builds 2,000 folders of 99 files, 200,000 entries in all. Each folder name gets a letter (d %
// 26), a digit (d % 10) and then d itself, so d = 27 gives "folderB727"; the trailing number keeps
// names distinct.
void FillTree(TImageBuilder& b) {
  for (int d = 0; d < 2000; ++d) {
    std::u16string folder = u"folder" + std::u16string(1, u'A' + d % 26) + std::u16string(1, u'0' + d % 10);
    std::string num = std::to_string(d);
    folder += std::u16string(num.begin(), num.end());
    TDirEntry* dir = CreateFolder(b, u"\\", folder);
    for (int f = 0; f < 99; ++f) {
      qmk::platform::TFindData data;
      data.attributes = qmk::platform::kAttrArchive;
      std::string name = "tiny file number " + std::to_string(f) + ".txt";
      data.longName = std::u16string(name.begin(), name.end());
      // File sizes run from 1 to 981 bytes (1 + 98 × 10).
      data.SetSize(1 + f * 10);
      CreateEntry(b, dir, data, true, 0, nullptr);
    }
  }
}

void BM_ComputeLayout200k(benchmark::State& state) {
  TImageBuilder b;
  FillTree(b);
  for (auto _ : state) {
    // Cleared before every pass, because the builder keeps the layout that the previous pass
    // computed.
    b.layoutValid = false;
    benchmark::DoNotOptimize(iso::ComputeLayout(b));
  }
  state.counters["entries"] = static_cast<double>(b.files.size());
}
BENCHMARK(BM_ComputeLayout200k)->Unit(benchmark::kMillisecond);

void BM_BuildHeader200k(benchmark::State& state) {
  TImageBuilder b;
  FillTree(b);
  // Computed once, outside the timed loop, so only BuildHeader is measured.
  iso::ComputeLayout(b);
  for (auto _ : state) benchmark::DoNotOptimize(iso::BuildHeader(b));
}
BENCHMARK(BM_BuildHeader200k)->Unit(benchmark::kMillisecond);

// The same tree with the UDF bridge: layout, then the whole file entry area
// generated in 64 KiB pieces as the cache thread asks for it.
void BM_UdfLayoutAndEntries200k(benchmark::State& state) {
  TImageBuilder b;
  // Set before the tree is filled and laid out.
  b.udfBridge = true;
  FillTree(b);
  std::vector<uint8_t> block(65536);
  for (auto _ : state) {
    b.layoutValid = false;
    iso::ComputeLayout(b);
    udf::TUdfEntryWriter writer(b);
    // Each piece is 32 sectors, 32 × 2048 = 65536 bytes, which is exactly the block. The last
    // piece is shorter: 70 sectors go out as 32, 32 and 6.
    for (uint32_t first = 0; first < b.udf.entrySectors; first += 32) {
      uint32_t count = b.udf.entrySectors - first < 32 ? b.udf.entrySectors - first : 32;
      writer.Generate(first, count, block.data());
    }
    benchmark::DoNotOptimize(block.data());
  }
  state.counters["area sectors"] = static_cast<double>(b.udf.entrySectors);
}
BENCHMARK(BM_UdfLayoutAndEntries200k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
