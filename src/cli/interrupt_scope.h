// Ctrl+C and SIGTERM while a job runs: the handler only records the request
// (stopping a job takes locks, which a signal handler must not); the waiting
// loop takes it and stops the job itself.
#pragma once

namespace qmk::cli {

class TInterruptScope {
 public:
  TInterruptScope();
  ~TInterruptScope();
  TInterruptScope(const TInterruptScope&) = delete;
  TInterruptScope& operator=(const TInterruptScope&) = delete;

  // True once after each interrupt.
  bool Take();

 private:
  void (*previousInt_)(int);
  void (*previousTerm_)(int);
};

}  // namespace qmk::cli
