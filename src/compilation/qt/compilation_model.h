// TCompilationModel: the compilation as the main window's tree view sees it.
// Six columns (Name, Path, Size - Duration, Type, Modified, Attributes), the
// Name column editable through the renaming rules, then three columns of
// the audio CD's track list (title, performer, pause: what the user set for
// an audio file, else its tags; editable there), moves by drag and drop
// inside the view and drops of file lists from other programs routed to the
// adding rules. All rules stay in TCompilation; this class only translates.
#pragma once

#include <QAbstractItemModel>
#include <QPersistentModelIndex>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

class QMimeData;

#include "compilation/compilation.h"
#include "compilation/item_texts.h"

namespace qmk::compilation {

class TCompilationModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  static constexpr const char* kNodeListMime = "application/x-quillmark-queue-nodes";
  static constexpr int kColumnTrackTitle = kColumnCount;
  static constexpr int kColumnTrackPerformer = kColumnCount + 1;
  static constexpr int kColumnTrackPause = kColumnCount + 2;
  static constexpr int kModelColumns = kColumnCount + 3;

  explicit TCompilationModel(TCompilation& compilation, QObject* parent = nullptr);

  // Folder sizes in the Size column (the "0.9" option).
  void SetShowFolderSizes(bool on);
  bool ShowFolderSizes() const { return showFolderSizes_; }

  TCompilation& Compilation() { return compilation_; }
  TQueueNode* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const TQueueNode* node, int column = 0) const;
  // The track edit of `node` (title, performer, pause) was changed.
  void TrackEdited(TQueueNode* node);
  // Where the track columns take an audio file's tag texts from until the
  // user types his own. It answers at once: false while the file is not
  // read yet, and the owner then calls TrackTagsRead when it is.
  using TTrackTagLookup = std::function<bool(const std::string& path, std::string& title, std::string& performer)>;
  void SetTrackTagLookup(TTrackTagLookup lookup) { tagLookup_ = std::move(lookup); }
  // The tags of `path` can be looked up now: the rows waiting for them show them.
  void TrackTagsRead(const std::string& path);

  // Structural changes made directly on the compilation are announced with
  // these (adding a folder, loading a project, deleting).
  void BeginChange() { beginResetModel(); }
  void EndChange() { endResetModel(); }

  // A multi-item add (drop from another program, paste): items 2..n, then 1;
  // playlists expanded when `expandPlaylists`.
  void AddPaths(const QStringList& paths, bool expandPlaylists = true);
  // Paste: the file list of the clipboard (text/uri-list, or the
  // x-special/gnome-copied-files list of file managers) added 2..n then 1,
  // without playlist expansion. False when the data holds no file list.
  bool Paste(const QMimeData* data);
  // The local paths a clipboard or drag holds; empty when it holds none.
  static QStringList FilePaths(const QMimeData* data);
  void DeleteNodes(const QModelIndexList& indexes);
  // A hand-made folder under the target of `focused` (an invalid index for
  // the root). Returns the new folder's index, or an invalid one when the
  // answer was empty or refused (NameRefused then carries the message).
  QModelIndex NewFolder(const QModelIndex& focused, const QString& answer);
  // Loads a project in place of the compilation; false leaves all as it was.
  bool LoadProjectFile(const QString& path, std::string& volumeName);
  // Left click on a header; true when the tree was reordered.
  bool HeaderClicked(int column, bool leftButton);

  // QAbstractItemModel
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::DropActions supportedDropActions() const override;
  Qt::DropActions supportedDragActions() const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

 signals:
  // A rename or new folder was refused; the window shows `message` in a box.
  void NameRefused(const QString& message);
  // Structure or totals changed: the window refreshes its state with totals.
  void CompilationChanged();

 private:
  // Reads the details of `node` when needed; a vanished source is removed
  // (later, outside the view's painting) and false returned.
  bool EnsureDetails(TQueueNode* node) const;
  void RemoveVanished();
  QVariant TrackText(const QModelIndex& index) const;
  // The tag text of the column for `index`, or empty (and the row waits).
  std::string TagText(const QModelIndex& index) const;

  TCompilation& compilation_;
  bool showFolderSizes_ = false;
  mutable std::vector<TQueueNode*> vanished_;
  mutable bool removalQueued_ = false;
  TTrackTagLookup tagLookup_;
  // Rows shown before their file's tags were read (a reset drops them).
  mutable std::map<std::string, std::vector<QPersistentModelIndex>> waitingForTags_;
};

}  // namespace qmk::compilation
