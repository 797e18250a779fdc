// TCompilation: the tree of QueueItem records with every rule that changes
// it: adding paths, removing, renaming, hand-made folders, deleting, moving,
// sorting and the totals. Front ends (the main window's tree view, the
// command-line tool) only call these and paint what they return.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "compilation/queue_item.h"

namespace qmk::compilation {

// What the compilation needs from the program around it.
class ICompilationHost {
 public:
  virtual ~ICompilationHost() = default;
  // A line for the log; the host adds the time stamp.
  virtual void LogLine(const std::string& text) = 0;
  // Lets the user interface handle pending events (after each added folder).
  virtual void ProcessPendingEvents() {}
  // While a burn runs nothing may be added.
  virtual bool BurnInProgress() const { return false; }
  // The first item arrives: the tree takes the place of the getting-started panel.
  virtual void ShowTree() {}
};

// Playing time of a source: seconds, or -1.0 when it is not audio. May throw
// when the probe itself fails; the item is then simply not audio.
class IDurationProbe {
 public:
  virtual ~IDurationProbe() = default;
  virtual double GetAudioDuration(const std::string& path) = 0;
};

struct TTotals {
  std::int64_t bytes = 0;
  double audioSeconds = 0;
  std::uint32_t files = 0;
  std::uint32_t folders = 0;
  std::uint32_t Nodes() const { return files + folders; }
  bool anyAudio = false;
};
TTotals TotalsBelow(const TQueueNode& node);

// Outcome of a rename or of a new hand-made folder.
enum class TEditResult { Done, Ignored, InvalidName, DuplicateName };

// Where a drop inside the tree lands relative to the node under the mouse.
enum class TDropPosition { Above, On, Below, Nowhere };

class TCompilation {
 public:
  explicit TCompilation(ICompilationHost* host = nullptr, IDurationProbe* probe = nullptr);
  ~TCompilation();
  TCompilation(const TCompilation&) = delete;
  TCompilation& operator=(const TCompilation&) = delete;

  void SetHost(ICompilationHost* host) { host_ = host; }
  void SetDurationProbe(IDurationProbe* probe) { probe_ = probe; }

  TQueueNode& Root() { return *root_; }
  const TQueueNode& Root() const { return *root_; }
  bool Empty() const { return root_->children.empty(); }

  // Adds a file or folder under `parent` (the root when null; a file's parent
  // when `parent` is a file). `size` is the size a folder listing reported.
  // Returns the new node, or null when nothing was added.
  TQueueNode* AddPath(const std::string& path, TQueueNode* parent = nullptr,
                      std::optional<std::int64_t> size = std::nullopt);

  // Removes the first top-level item whose Path or Name equals `text`
  // ignoring case.
  bool RemoveTopLevel(std::string_view text);

  // Empties the tree and forgets an imported session.
  void Clear();
  // Puts a loaded tree in place of the current one. Its names get the rules
  // of added items (FitOutsideName, "name (2).ext" for a name taken in its
  // folder), each change logged.
  void ReplaceRoot(std::unique_ptr<TQueueNode> root);
  // Hands the whole tree over (a job that needs no copy) and leaves an empty one.
  std::unique_ptr<TQueueNode> TakeRoot();

  // Counters of the current bulk-adding bracket.
  std::uint32_t filesAdded = 0;
  std::uint32_t foldersAdded = 0;
  void ResetCounters() { filesAdded = foldersAdded = 0; }

  // Number of an imported earlier session, 0 for none.
  int importedSession = 0;
  // Set while a project loads; renaming is refused meanwhile.
  bool loadingProject = false;

  TTotals Totals() const { return TotalsBelow(*root_); }

  // Renames `node` to `text` (from the Name column's editor). `message`
  // receives the text of the message box for InvalidName and DuplicateName.
  TEditResult Rename(TQueueNode& node, std::u16string_view text, std::string& message);

  // A hand-made folder under the target of `focused` named `answer`; `now`
  // is the current local time as a date-time value. `created` receives the
  // new node on Done.
  TEditResult NewFolder(TQueueNode* focused, std::u16string_view answer, double now,
                        std::string& message, TQueueNode** created = nullptr);

  // Removes every node of `selected` with everything below it (nodes below an
  // already removed one are skipped).
  void Delete(const std::vector<TQueueNode*>& selected);

  // Moves `selected` (kept in tree order) with their subtrees relative to
  // `target`. Nodes that would land inside themselves stay where they are.
  void Move(std::vector<TQueueNode*> selected, TQueueNode* target, TDropPosition position);

  // Sorts every level by `column` (the tree's columns, 0 the name): folders
  // first, equal values by name ignoring case.
  void Sort(int column, bool ascending);
  // A click on a column header; returns true when the tree was reordered.
  // A left click sorts by that column, ascending first, then flips.
  bool HeaderClick(int column, bool leftButton);
  bool sortActive = false;
  int sortColumn = 0;
  bool sortAscending = true;

  // Every node in tree order (pre-order, without the root).
  std::vector<TQueueNode*> AllNodes();
  // A node's children in tree order, handy for selections.
  static void SortInTreeOrder(std::vector<TQueueNode*>& nodes);

 private:
  // The upper-case names of a new folder's children while its listing is
  // added: looked up instead of comparing each new name with every child,
  // which would cost n² comparisons for a folder of n files.
  using TTakenNames = std::unordered_set<std::u16string>;
  // `listed` marks an entry of a listed folder (not a path given by the
  // user); `taken`, when given, holds the names of all of `parent`'s children
  // and gets the added item's name.
  TQueueNode* AddFile(TQueueNode& parent, const std::string& path, std::optional<std::int64_t> size,
                      bool listed, TTakenNames* taken = nullptr);
  TQueueNode* AddFolder(TQueueNode& parent, const std::string& path,
                        std::vector<std::pair<std::uint64_t, std::uint64_t>>& chain, bool listed,
                        TTakenNames* taken = nullptr);
  void FitLoadedNames();
  // Makes `name` fit for `parent`; false when the item is to be left out.
  bool ResolveNameClash(const TQueueNode& parent, const std::string& path, std::u16string& name,
                        bool folder, bool listed, const TTakenNames* taken);
  void Log(const std::string& text);

  ICompilationHost* host_;
  IDurationProbe* probe_;
  std::unique_ptr<TQueueNode> root_;
};

// Name validity for renaming and new folders: at most 260 characters, none
// of / \ * " < > | and no NUL or other control character, not "." or "..".
bool IsValidItemName(std::u16string_view name);

// Makes a name from outside (a listed entry, a project, a playlist) fit for
// an item: folder separators and control characters become "_", the empty
// name and "." become "_", ".." becomes "__". True when it changed.
bool FitOutsideName(std::u16string& name);

// The last component of a path (after the last "/"), trailing "/" ignored.
std::string LastPathComponent(const std::string& path);
// The name an item added from `path` gets when nothing clashes with it: the
// last component, shortened to the item name limit, ";" and control
// characters replaced.
std::u16string DefaultItemName(const std::string& path, bool folder);
// Whether `name` is the one an item from `path` got by itself: its default
// name, or that name numbered to keep it apart from another ("name (2).ext").
bool IsAutomaticItemName(const std::u16string& name, const std::string& path, bool folder);

}  // namespace qmk::compilation
