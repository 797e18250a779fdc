// Runs a parsed command line against the main window: adds, loads, removes,
// reads and deletes the list file, then acts on the verb.
#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"

namespace qmk::app {

// What a command line can ask of the main window.
class ICommandTarget {
 public:
  virtual ~ICommandTarget() = default;
  virtual void LoadProject(const std::string& path) = 0;
  // Adds `paths` at the root, in this order, inside one bulk-adding bracket,
  // then scrolls the last node into view.
  virtual void AddPaths(const std::vector<std::string>& paths) = 0;
  // The entries of the playlists, inside one bulk-adding bracket.
  virtual void AddPlaylists(const std::vector<std::string>& playlists) = 0;
  virtual bool RemoveTopLevel(const std::string& text) = 0;
  virtual void RefreshWithTotals() = 0;
  virtual void SetWaitCursor(bool on) = 0;
  virtual void BringToFront() = 0;
  virtual void BurnImage(const std::string& imageFile) = 0;
  virtual void EraseDisc() = 0;
  virtual void DiscInformation() = 0;
  virtual void DeleteAll() = 0;
  virtual void ChooseAndStartBurn() = 0;
  virtual void ShowDropWindow() = 0;
};

// Largest list file read; anything bigger is not a list of paths.
constexpr std::size_t kMaxListFileBytes = 4u << 20;

// Runs `command`; `workingFolder` resolves relative lines of its list file.
void RunCommandLine(const TCommandLine& command, const std::string& workingFolder,
                    ICommandTarget& target);

}  // namespace qmk::app
