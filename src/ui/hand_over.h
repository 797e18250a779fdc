// Handing a list of paths to the compilation, as every adding window does:
// a user-mode bulk-adding bracket and the busy cursor around either the
// playlist expansion or one AddPath per path at the root, in the given order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "compilation/bulk_adding.h"
#include "compilation/compilation.h"

namespace qmk::ui {

enum class TAddOrder {
  AsGiven,    // the add-files window: the selection's order
  FirstLast,  // drops: second, third, ..., last, then the first
};

// Playlists are offered the list as given; when they do not take it each path
// is added in `order`. The bracket and the cursor end even when adding throws.
void HandOverPaths(compilation::TCompilation& compilation, compilation::TBulkAdding& bulk,
                   const std::vector<std::string>& paths, TAddOrder order);

// Where an adding window sends what it collected. The default is
// HandOverPaths; the main window puts its own route in, which also tells its
// tree view and refreshes its state.
using THandOver = std::function<void(const std::vector<std::string>& paths, TAddOrder order)>;

}  // namespace qmk::ui
