/*
 * Presents the compilation's node tree to Qt views. Each index carries its TQueueNode pointer, and
 * the invisible root stands for the invalid index. Cell texts come from ColumnText once a node's
 * details are loaded on first display; a node whose source can no longer be read is queued and
 * deleted from a zero-delay timer. The three track columns show a typed edit or else tag text from
 * the lookup, and rows that asked before their tags were read are remembered and repainted by
 * TrackTagsRead. Structural edits run inside a model reset followed by CompilationChanged, while
 * sorting keeps persistent indexes alive through a layout change.
 */
#include "compilation/qt/compilation_model.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMimeType>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "compilation/bulk_adding.h"
#include "compilation/item_texts.h"
#include "compilation/playlists.h"
#include "compilation/project_file.h"
#include "platform/text_codec.h"

namespace qmk::compilation {

namespace {

// Supplies LoadDetails with a type description. Folders always get the description of
// inode/directory, and files get the description of the type the shared database picks for the
// path.
std::string TypeNameFromMime(const std::string& path, bool isFolder) {
  static QMimeDatabase database;
  QMimeType type = isFolder ? database.mimeTypeForName(QStringLiteral("inode/directory"))
                            : database.mimeTypeForFile(QString::fromStdString(path));
  return type.comment().toStdString();
}

}  // namespace

// Only a reference is kept, so the compilation must outlive the model.
TCompilationModel::TCompilationModel(TCompilation& compilation, QObject* parent)
    : QAbstractItemModel(parent), compilation_(compilation) {}

// Every Size cell may change, so the whole model is reset. Nothing happens when the setting is
// unchanged.
void TCompilationModel::SetShowFolderSizes(bool on) {
  if (showFolderSizes_ == on) return;
  showFolderSizes_ = on;
  beginResetModel();
  endResetModel();
}

// The invalid index stands for the root, so the root is never a row itself.
TQueueNode* TCompilationModel::NodeOf(const QModelIndex& index) const {
  if (!index.isValid()) return &compilation_.Root();
  return static_cast<TQueueNode*>(index.internalPointer());
}

// Null and the root both map to the invalid index. The row comes from Row(), which scans the
// siblings.
QModelIndex TCompilationModel::IndexOf(const TQueueNode* node, int column) const {
  if (!node || node == &compilation_.Root()) return {};
  return createIndex(node->Row(), column, const_cast<TQueueNode*>(node));
}

// Out-of-range rows and columns give an invalid index. A valid one stores the child's own pointer.
QModelIndex TCompilationModel::index(int row, int column, const QModelIndex& parent) const {
  TQueueNode* node = NodeOf(parent);
  if (row < 0 || column < 0 || column >= kModelColumns ||
      static_cast<std::size_t>(row) >= node->children.size())
    return {};
  return createIndex(row, column, node->children[static_cast<std::size_t>(row)].get());
}

// For a top-level node the parent is the root, and IndexOf turns that into the invalid index Qt
// expects for top-level rows.
QModelIndex TCompilationModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return IndexOf(NodeOf(child)->parent);
}

// Only column 0 reports children, so views expand rows from the first column alone.
int TCompilationModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return static_cast<int>(NodeOf(parent)->children.size());
}

// For the root or a null node no dataChanged is sent, but CompilationChanged still is. Otherwise
// every column of the row is repainted.
void TCompilationModel::TrackEdited(TQueueNode* node) {
  const QModelIndex first = IndexOf(node, 0);
  if (first.isValid()) emit dataChanged(first, IndexOf(node, kModelColumns - 1));
  emit CompilationChanged();
}

int TCompilationModel::columnCount(const QModelIndex&) const {
  return kModelColumns;
}

namespace {

// The last three columns, kColumnCount through kColumnCount + 2.
bool IsTrackColumn(int column) {
  return column >= TCompilationModel::kColumnTrackTitle && column < TCompilationModel::kModelColumns;
}

}  // namespace

// Folders and non-audio files show nothing. Without an edit, a default TTrackEdit is read in its
// place. A negative pause shows an empty cell, meaning the settings' pause applies. A title or
// performer that was never typed falls back to the tag: an empty typed title and a tag title
// "Intro" show "Intro".
QVariant TCompilationModel::TrackText(const QModelIndex& index) const {
  const TQueueNode& node = *NodeOf(index);
  if (node.IsFolder() || !node.item.IsAudio) return QString();
  const TTrackEdit none;
  const TTrackEdit& t = node.track ? *node.track : none;
  const int column = index.column();
  if (column == kColumnTrackPause) return t.pauseMs < 0 ? QString() : QString::number(t.pauseMs);
  const std::string& typed = column == kColumnTrackTitle ? t.title : t.performer;
  return QString::fromStdString(typed.empty() ? TagText(index) : typed);
}

// Returns empty when there is no lookup. A miss files the row under its path, keyed by its
// title-column index, so a row asking for both title and performer is stored once and
// TrackTagsRead repaints both cells.
std::string TCompilationModel::TagText(const QModelIndex& index) const {
  if (!tagLookup_) return {};
  const std::string& path = NodeOf(index)->item.Path;
  std::string title, performer;
  if (tagLookup_(path, title, performer)) return index.column() == kColumnTrackTitle ? title : performer;
  std::vector<QPersistentModelIndex>& rows = waitingForTags_[path];
  const QModelIndex first = index.siblingAtColumn(kColumnTrackTitle);
  if (std::find(rows.begin(), rows.end(), first) == rows.end()) rows.emplace_back(first);
  return {};
}

// The list is moved out and erased before any signal is sent. If a repaint misses again, it
// registers in a fresh entry instead of the list being walked here. Rows invalidated by a reset
// are skipped, and each remaining row is repainted from title to performer.
void TCompilationModel::TrackTagsRead(const std::string& path) {
  const auto it = waitingForTags_.find(path);
  if (it == waitingForTags_.end()) return;
  const std::vector<QPersistentModelIndex> rows = std::move(it->second);
  waitingForTags_.erase(it);
  for (const QPersistentModelIndex& row : rows) {
    if (row.isValid()) emit dataChanged(row, row.sibling(row.row(), kColumnTrackPerformer));
  }
}

// Nodes already loaded return at once. A failed load queues the node once and schedules one
// zero-delay call to RemoveVanished, with removalQueued_ preventing more timers until it runs. The
// const_cast is needed because data() is const. Because the model is the timer's context, the call
// is dropped if the model is destroyed first.
bool TCompilationModel::EnsureDetails(TQueueNode* node) const {
  if (node->item.DetailsLoaded) return true;
  if (LoadDetails(node->item, TypeNameFromMime)) return true;
  if (std::find(vanished_.begin(), vanished_.end(), node) == vanished_.end())
    vanished_.push_back(node);
  if (!removalQueued_) {
    removalQueued_ = true;
    QTimer::singleShot(0, const_cast<TCompilationModel*>(this),
                       [this] { const_cast<TCompilationModel*>(this)->RemoveVanished(); });
  }
  return false;
}

// The flag is cleared first so a later failure can schedule another removal. Between queueing and
// this call, a queued pointer may have been deleted or replaced by a reset, hence the check
// against the tree. The vanished list is emptied either way.
void TCompilationModel::RemoveVanished() {
  removalQueued_ = false;
  if (vanished_.empty()) return;
  // Only nodes still in the tree are removed.
  std::vector<TQueueNode*> all = compilation_.AllNodes();
  std::vector<TQueueNode*> present;
  for (TQueueNode* node : vanished_) {
    if (std::find(all.begin(), all.end(), node) != all.end()) present.push_back(node);
  }
  vanished_.clear();
  if (present.empty()) return;
  beginResetModel();
  compilation_.Delete(present);
  endResetModel();
  emit CompilationChanged();
}

// Only the Size column is right-aligned. In edit mode the Name column gives the raw stored name to
// the editor. Track columns bypass the details, and every other column shows an empty cell for a
// node whose source vanished.
QVariant TCompilationModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  TQueueNode* node = NodeOf(index);
  if (role == Qt::TextAlignmentRole) {
    return index.column() == kColumnSize ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                                         : QVariant();
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  if (role == Qt::EditRole && index.column() == kColumnName) {
    return QString::fromStdU16String(node->item.Name);
  }
  if (IsTrackColumn(index.column())) return TrackText(index);
  if (!EnsureDetails(node)) return {};
  return QString::fromStdString(ColumnText(*node, index.column(), showFolderSizes_));
}

QVariant TCompilationModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kModelColumns) return {};
  if (role == Qt::DisplayRole && IsTrackColumn(section)) {
    // Indexed by section - kColumnTrackTitle, which is 0 to 2 for the three track columns.
    static const char* const kCaptions[] = {"CD track title", "CD track performer", "Pause (ms)"};
    return QString::fromLatin1(kCaptions[section - kColumnTrackTitle]);
  }
  if (role == Qt::DisplayRole) return QString::fromStdString(ColumnCaption(section));
  if (role == Qt::TextAlignmentRole && section == kColumnSize)
    return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags TCompilationModel::flags(const QModelIndex& index) const {
  // Every index, including the invalid root, accepts drops, so dropping on empty space below the
  // rows works.
  Qt::ItemFlags f = Qt::ItemIsDropEnabled;
  if (!index.isValid()) return f;
  f |= Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
  if (index.column() == kColumnName) f |= Qt::ItemIsEditable;
  // Only audio files are tracks of an audio CD.
  const TQueueNode* node = NodeOf(index);
  if (IsTrackColumn(index.column()) && node && !node->IsFolder() && node->item.IsAudio) f |= Qt::ItemIsEditable;
  return f;
}

// A track-column edit changes only the node's TTrackEdit; any other edit goes to
// TCompilation::Rename.
bool TCompilationModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (index.isValid() && role == Qt::EditRole && IsTrackColumn(index.column())) {
    TQueueNode* node = NodeOf(index);
    if (!node || node->IsFolder() || !node->item.IsAudio) return false;
    TTrackEdit edit = node->track ? *node->track : TTrackEdit{};
    const QString text = value.toString().trimmed();
    if (index.column() == kColumnTrackPause) {
      // Empty: the pause the settings give every track.
      bool ok = text.isEmpty();
      // The pause accepts -1 to 9999 after trimming. For example, " 500 " becomes 500, while
      // "12000" or "abc" is refused and leaves the edit unchanged.
      const int ms = ok ? -1 : text.toInt(&ok);
      if (!ok || ms < -1 || ms > 9999) return false;
      edit.pauseMs = ms;
    } else {
      std::string& field = index.column() == kColumnTrackTitle ? edit.title : edit.performer;
      // Tabs and line breaks have no place in a track's text. The tag's own
      // text is not kept as an edit, so the column goes on following the file.
      field = text.simplified().toStdString();
      if (field == TagText(index)) field.clear();
    }
    // An edit with nothing set is dropped entirely, so the node carries no TTrackEdit.
    if (edit.Empty()) {
      node->track.reset();
    } else {
      node->track = std::make_unique<TTrackEdit>(edit);
    }
    emit dataChanged(index, index);
    emit CompilationChanged();
    return true;
  }
  if (!index.isValid() || role != Qt::EditRole || index.column() != kColumnName) return false;
  TQueueNode* node = NodeOf(index);
  std::string message;
  // Only Done counts as success; any other result sends the message, when there is one, through
  // NameRefused.
  TEditResult result = compilation_.Rename(*node, value.toString().toStdU16String(), message);
  if (result == TEditResult::Done) {
    emit dataChanged(index, index);
    return true;
  }
  if (!message.empty()) emit NameRefused(QString::fromStdString(message));
  return false;
}

// The paths that AddPathList reports as failed are not used here.
void TCompilationModel::AddPaths(const QStringList& paths, bool expandPlaylists) {
  std::vector<std::string> list;
  for (const QString& p : paths) list.push_back(p.toStdString());
  beginResetModel();
  AddPathList(compilation_, list, expandPlaylists);
  endResetModel();
  emit CompilationChanged();
}

QStringList TCompilationModel::FilePaths(const QMimeData* data) {
  QStringList paths;
  if (!data) return paths;
  QList<QUrl> urls = data->urls();
  const QString gnome = QStringLiteral("x-special/gnome-copied-files");
  if (urls.isEmpty() && data->hasFormat(gnome)) {
    // "copy" or "cut" on the first line, then one URL a line.
    const QList<QByteArray> lines = data->data(gnome).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
      QUrl url(QString::fromUtf8(lines[i].trimmed()));
      if (url.isValid()) urls.push_back(url);
    }
  }
  for (const QUrl& url : urls) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile());
  }
  return paths;
}

bool TCompilationModel::Paste(const QMimeData* data) {
  QStringList paths = FilePaths(data);
  if (paths.isEmpty()) return false;
  std::vector<std::string> list;
  for (const QString& p : paths) list.push_back(p.toStdString());
  beginResetModel();
  // Unlike AddPaths, this goes through AddPastedPaths.
  AddPastedPaths(compilation_, std::move(list));
  endResetModel();
  emit CompilationChanged();
  return true;
}

void TCompilationModel::DeleteNodes(const QModelIndexList& indexes) {
  std::vector<TQueueNode*> nodes;
  for (const auto& i : indexes) {
    // Invalid indexes are skipped.
    if (i.isValid()) nodes.push_back(NodeOf(i));
  }
  beginResetModel();
  compilation_.Delete(nodes);
  endResetModel();
  emit CompilationChanged();
}

QModelIndex TCompilationModel::NewFolder(const QModelIndex& focused, const QString& answer) {
  std::string message;
  TQueueNode* created = nullptr;
  TQueueNode* focusedNode = focused.isValid() ? NodeOf(focused) : nullptr;
  // The reset wraps the call even when it is refused. Node pointers are not moved by a reset, so
  // the created node's index is still found afterwards.
  beginResetModel();
  TEditResult result = compilation_.NewFolder(focusedNode, answer.toStdU16String(),
                                              CurrentDateTime(), message, &created);
  endResetModel();
  if (result != TEditResult::Done) {
    if (!message.empty()) emit NameRefused(QString::fromStdString(message));
    return {};
  }
  emit CompilationChanged();
  return IndexOf(created);
}

// The model is reset even when the load fails.
bool TCompilationModel::LoadProjectFile(const QString& path, std::string& volumeName) {
  beginResetModel();
  bool loaded = LoadProject(path.toStdString(), compilation_, volumeName);
  endResetModel();
  if (loaded) emit CompilationChanged();
  return loaded;
}

bool TCompilationModel::HeaderClicked(int column, bool leftButton) {
  // Only left clicks on the first kColumnCount columns sort, so the track columns never do.
  const bool sorts = leftButton && column >= 0 && column < kColumnCount;
  // Type, date and attributes are read when first shown: all of them now.
  if (sorts && (column == kColumnType || column == kColumnModified || column == kColumnAttributes)) {
    for (TQueueNode* node : compilation_.AllNodes()) EnsureDetails(node);
    // Called at once rather than waiting for the timer, so nodes whose sources vanished are gone
    // before the sort.
    RemoveVanished();
  }
  // The layout signals are sent whenever a sort was requested, even if HeaderClick reports that
  // nothing changed.
  if (sorts) emit layoutAboutToBeChanged();
  bool sorted = compilation_.HeaderClick(column, leftButton);
  if (sorts) {
    // Persistent indexes follow their nodes, whose rows may have changed.
    QModelIndexList old = persistentIndexList();
    QModelIndexList now;
    for (const auto& i : old) now.push_back(IndexOf(NodeOf(i), i.column()));
    changePersistentIndexList(old, now);
    emit layoutChanged();
  }
  return sorted;
}

// Drops may move or copy, but drags out of this view are offered only as moves.
Qt::DropActions TCompilationModel::supportedDropActions() const {
  return Qt::MoveAction | Qt::CopyAction;
}
Qt::DropActions TCompilationModel::supportedDragActions() const {
  return Qt::MoveAction;
}

QStringList TCompilationModel::mimeTypes() const {
  return {QString::fromLatin1(kNodeListMime), QStringLiteral("text/uri-list")};
}

// Only column-0 indexes are used, so each row counts once. The data is the model's address as a
// quint64, a quint32 count, then one quint64 node address per node in tree order. The caller takes
// ownership of the returned QMimeData.
QMimeData* TCompilationModel::mimeData(const QModelIndexList& indexes) const {
  std::vector<TQueueNode*> nodes;
  for (const auto& i : indexes) {
    if (i.isValid() && i.column() == 0) nodes.push_back(NodeOf(i));
  }
  TCompilation::SortInTreeOrder(nodes);
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << quint64(reinterpret_cast<quintptr>(this)) << quint32(nodes.size());
  for (TQueueNode* node : nodes) out << quint64(reinterpret_cast<quintptr>(node));
  auto* mime = new QMimeData;
  mime->setData(QString::fromLatin1(kNodeListMime), bytes);
  return mime;
}

// Any node list or URL list is accepted here. The owner and the node pointers are checked only in
// dropMimeData.
bool TCompilationModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                        const QModelIndex&) const {
  return data && (data->hasFormat(QString::fromLatin1(kNodeListMime)) || data->hasUrls());
}

bool TCompilationModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                     const QModelIndex& parent) {
  if (!data || action == Qt::IgnoreAction) return false;
  if (data->hasFormat(QString::fromLatin1(kNodeListMime))) {
    QByteArray bytes = data->data(QString::fromLatin1(kNodeListMime));
    QDataStream in(bytes);
    quint64 owner = 0;
    quint32 count = 0;
    in >> owner >> count;
    // Node lists from another model, or a stream that cannot be read, are refused.
    if (in.status() != QDataStream::Ok || owner != reinterpret_cast<quintptr>(this)) return false;
    // The pointers are only trusted when they are nodes of this tree now.
    std::vector<TQueueNode*> all = compilation_.AllNodes();
    std::vector<TQueueNode*> nodes;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
      quint64 raw = 0;
      in >> raw;
      auto* node = reinterpret_cast<TQueueNode*>(static_cast<quintptr>(raw));
      if (std::find(all.begin(), all.end(), node) != all.end()) nodes.push_back(node);
    }
    if (nodes.empty()) return false;
    TQueueNode* parentNode = NodeOf(parent);
    TQueueNode* target = nullptr;
    TDropPosition position = TDropPosition::Nowhere;
    // Mapping of Qt's row to a move target. A row below zero drops on the parent folder, or
    // nowhere at the root. A row inside the list goes above that child. A row past the end goes
    // below the last child. For example, row 3 in a folder with three children goes below
    // children[2].
    if (row < 0) {
      if (parent.isValid()) {
        target = parentNode;
        position = TDropPosition::On;
      }
    } else if (static_cast<std::size_t>(row) < parentNode->children.size()) {
      target = parentNode->children[static_cast<std::size_t>(row)].get();
      position = TDropPosition::Above;
    } else if (!parentNode->children.empty()) {
      target = parentNode->children.back().get();
      position = TDropPosition::Below;
    } else if (parent.isValid()) {
      target = parentNode;
      position = TDropPosition::On;
    }
    beginResetModel();
    compilation_.Move(nodes, target, position);
    endResetModel();
    emit CompilationChanged();
    // The move is done here; the view must not remove the dragged rows.
    return false;
  }
  // Files from other programs take the multi-item add with playlist expansion and report success.
  QStringList paths = FilePaths(data);
  if (!paths.isEmpty()) {
    AddPaths(paths);
    return true;
  }
  return false;
}

}  // namespace qmk::compilation
