// Starting a helper program (the mail client) without a shell: the program is
// looked up on PATH and gets the arguments exactly as given.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qmk::localization {

// Starts argv[0] with argv as its argument vector; its standard input is
// /dev/null. Returns at once; the program is waited for on a background
// thread, which then calls `onExit` with its exit status (-1 when it died of a
// signal). False when argv is empty or the program could not be started.
bool StartProgram(const std::vector<std::string>& argv,
                  std::function<void(int exitStatus)> onExit = {});

}  // namespace qmk::localization
