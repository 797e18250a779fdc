// Runs a program with an argument vector (no shell) for the interop and
// end-to-end tests.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace qmk::test {

// `status` stays -1 when the child did not exit normally. Status 127 comes from a failed `chdir`
// or `exec` in the child.
struct TRunResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline TRunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd = {}) {
  // Output goes to temporary files rather than pipes, so the parent can wait for the child first
  // and read everything afterwards.
  char outTmpl[] = "/tmp/qmk-run-out-XXXXXX";
  char errTmpl[] = "/tmp/qmk-run-err-XXXXXX";
  int outFd = mkstemp(outTmpl);
  int errFd = mkstemp(errTmpl);
  TRunResult result;
  pid_t pid = fork();
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // `execvp` searches PATH, so bare names such as "xorriso" resolve; it returns only on failure.
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  // Both outputs are read only after the child has finished writing them.
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto slurp = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  result.out = slurp(outTmpl);
  result.err = slurp(errTmpl);
  close(outFd);
  close(errFd);
  // The temporary files are deleted by name once their contents have been read.
  unlink(outTmpl);
  unlink(errTmpl);
  return result;
}

inline std::string ToolPath(const std::string& name) {
  const char* dir = std::getenv("QMK_BINARY_DIR");
  // The environment variable overrides the compiled-in `QMK_BINARY_DIR` when set.
  return std::string(dir ? dir : QMK_BINARY_DIR) + "/bin/" + name;
}

}  // namespace qmk::test
