/*
 * Spawns a helper program with posix_spawnp and reports its end asynchronously. File actions
 * redirect standard input and spawn attributes reset the signal state. A detached thread then
 * waits for the child and calls onExit.
 */
#include "localization/program_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <thread>

extern char** environ;

namespace qmk::localization {

bool StartProgram(const std::vector<std::string>& argv,
                  std::function<void(int exitStatus)> onExit) {
  if (argv.empty() || argv.front().empty()) return false;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow argv's strings, which outlive the posix_spawnp call; the vector ends with
  // the null that the argument list needs.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The child starts with no blocked signals and the default SIGPIPE, whatever
  // the calling thread had set up.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int error = posix_spawnp(&pid, args.front(), &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return false;

  // The thread owns onExit, so the callback runs on that thread after StartProgram has returned,
  // not on the caller's thread.
  std::thread([pid, onExit = std::move(onExit)] {
    int status = 0;
    pid_t waited;
    do {
      waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // A failed waitpid or a child that did not exit normally gives -1.
    const int exitStatus = (waited == pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    if (onExit) onExit(exitStatus);
  }).detach();
  return true;
}

}  // namespace qmk::localization
