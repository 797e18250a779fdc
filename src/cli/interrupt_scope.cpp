/*
 * Routes SIGINT and SIGTERM to a flag while the scope lives and restores the earlier handlers
 * afterwards; Take reads the flag and clears it.
 */
#include "cli/interrupt_scope.h"

#include <csignal>

namespace qmk::cli {

namespace {
volatile std::sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }
}  // namespace

TInterruptScope::TInterruptScope() {
  // A request left over from an earlier scope must not abort the new job.
  gInterrupted = 0;
  previousInt_ = std::signal(SIGINT, OnInterrupt);
  previousTerm_ = std::signal(SIGTERM, OnInterrupt);
}

TInterruptScope::~TInterruptScope() {
  std::signal(SIGINT, previousInt_);
  std::signal(SIGTERM, previousTerm_);
}

bool TInterruptScope::Take() {
  if (!gInterrupted) return false;
  gInterrupted = 0;
  return true;
}

}  // namespace qmk::cli
