#!/usr/bin/env bash
# Installs what is missing, builds a Release tree and runs the program.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/scripts/install-deps.sh" >&2
cmake -S "$here" -B "$here/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQMK_BUILD_TESTS=OFF >&2
cmake --build "$here/build-release" -j"$(nproc)" >&2
bin="$here/build-release/bin"
# Command words and options of quillmark-cli go to it; anything else (no
# arguments, files, a project, a verb) opens the desktop program.
case "${1-}" in
  drives|disc-info|mkiso|burn|burn-iso|erase|audio|decode|project|config|-*)
    exec "$bin/quillmark-cli" "$@" ;;
esac
exec "$bin/quillmark" "$@"
