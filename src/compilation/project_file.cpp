/*
 * Stores a compilation as a table of kind/data records in the config container. WriteProject
 * builds the table from the tree stream, the volume name and, when there are any, the track edits,
 * and SaveProject writes it in one atomic step. LoadProject reads a regular file of at most 1 GiB
 * whole and hands its bytes to ParseProject, which turns the records back into a TProjectContent.
 * Only a successful parse replaces the compilation's root and the volume name.
 */
#include "compilation/project_file.h"

#include <fstream>
#include <iterator>

#include "compilation/track_edits.h"
#include "compilation/tree_stream.h"
#include "config/config_file.h"
#include "config/table_container.h"
#include "platform/regular_file.h"
#include "platform/text_codec.h"

namespace qmk::compilation {

namespace {

// Values of field C. They are written into every file, so renumbering one would stop files already
// saved from being read as that record.
constexpr std::int32_t kTreeRecord = 1;
constexpr std::int32_t kVolumeNameRecord = 2;
// Titles, performers and pauses of the audio tracks (track_edits.h); only
// written when there are any, and skipped by readers that do not know it.
constexpr std::int32_t kTrackEditsRecord = 3;
// 1 << 30 = 1073741824 bytes. A longer file is refused before any buffer is allocated for it.
constexpr std::size_t kMaxProjectBytes = 1u << 30;

}  // namespace

std::string WriteProject(const TQueueNode& root, const std::string& volumeName) {
  config::TContainerTable table;
  // ParseProject looks both fields up by name, so it does not rely on this order.
  table.fields = {config::TContainerField("C", "Integer"), config::TContainerField("A", "Blob")};
  config::TContainerRecord tree;
  tree.cells = {config::TContainerCell::Integer(kTreeRecord),
                config::TContainerCell::Text(WriteTreeStream(root))};
  config::TContainerRecord volume;
  volume.cells = {config::TContainerCell::Integer(kVolumeNameRecord),
                  config::TContainerCell::Text(volumeName)};
  table.records = {std::move(tree), std::move(volume)};
  // Written after the tree and volume records, but ParseProject applies it only after the loop, so
  // the order of records does not matter.
  const std::string edits = WriteTrackEdits(root);
  if (!edits.empty()) {
    config::TContainerRecord record;
    record.cells = {config::TContainerCell::Integer(kTrackEditsRecord), config::TContainerCell::Text(edits)};
    table.records.push_back(std::move(record));
  }
  return config::WriteContainer(table);
}

bool SaveProject(const std::string& path, const TCompilation& compilation,
                 const std::string& volumeName) {
  return config::WriteFileAtomically(path, WriteProject(compilation.Root(), volumeName));
}

bool ParseProject(std::string_view bytes, TProjectContent& content) {
  config::TContainerTable table;
  if (!config::ReadContainer(bytes, table)) return false;
  int kindField = table.FieldIndex("C");
  int dataField = table.FieldIndex("A");
  // A table lacking either field is not a project.
  if (kindField < 0 || dataField < 0) return false;
  std::string edits;
  for (const auto& record : table.records) {
    // Every record must reach both fields, and one short record fails the whole parse. For
    // example, with C at index 0 and A at index 1, each record needs at least 2 cells.
    if (record.cells.size() <= static_cast<std::size_t>(std::max(kindField, dataField)))
      return false;
    const auto& kind = record.cells[static_cast<std::size_t>(kindField)];
    const auto& data = record.cells[static_cast<std::size_t>(dataField)];
    // A record with no kind is skipped rather than refused.
    if (kind.isNull) continue;
    if (kind.integer == kTreeRecord) {
      auto root = ReadTreeStream(data.bytes);
      if (!root) return false;
      content.root = std::move(root);
    } else if (kind.integer == kVolumeNameRecord) {
      // The volume name and the track edits are both turned into text by the code-page decoder.
      content.volumeName = platform::DecodeCodePageText(data.bytes);
    } else if (kind.integer == kTrackEditsRecord) {
      edits = platform::DecodeCodePageText(data.bytes);
    }
  }
  // The edits name files of the tree, whichever record came first.
  if (content.root && !edits.empty()) ApplyTrackEdits(*content.root, edits);
  return true;
}

bool LoadProject(const std::string& path, TCompilation& compilation, std::string& volumeName) {
  // A pipe or a device named as a project would block the read.
  if (!platform::IsRegularFile(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff length = in.tellg();
  // A negative tellg means the size could not be found, and that is treated as a failure.
  if (length < 0 || static_cast<std::uint64_t>(length) > kMaxProjectBytes) return false;
  in.seekg(0);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  if (!in.read(bytes.data(), length)) return false;

  TProjectContent content;
  // loadingProject stays set through the parse and through the ReplaceRoot call below. It is
  // cleared whether the parse succeeded or failed.
  compilation.loadingProject = true;
  bool ok = ParseProject(bytes, content);
  if (ok) {
    // A file with no tree record keeps the current tree but still counts as loaded.
    if (content.root) compilation.ReplaceRoot(std::move(content.root));
    if (content.volumeName) volumeName = *content.volumeName;
  }
  compilation.loadingProject = false;
  return ok;
}

}  // namespace qmk::compilation
