// Writes a project file for the desktop tests: make_project OUT.qmk VOLUME PATH...
#include <cstdio>

#include "compilation/project_file.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: make_project OUT.qmk VOLUME PATH...\n", stderr);
    return 2;
  }
  qmk::compilation::TCompilation compilation;
  for (int i = 3; i < argc; ++i) compilation.AddPath(argv[i]);
  return qmk::compilation::SaveProject(argv[1], compilation, argv[2]) ? 0 : 1;
}
