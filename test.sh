#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite,
# then runs the threaded engines, the end-to-end burns, verifies, erases,
# audio burns and aborts again under ThreadSanitizer (QMK_SKIP_TSAN=1 skips
# that part). Any ThreadSanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")"
export QUILLMARK_NO_POWEROFF=1
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} ${CMAKE_ARGS:-}
cmake --build "$BUILD_DIR" -j"$(nproc)"
(cd "$BUILD_DIR" && ctest --output-on-failure -j"$(nproc)" "$@")

if [ "${QMK_SKIP_TSAN:-0}" != 1 ]; then
  TSAN_DIR=${TSAN_BUILD_DIR:-build-tsan}
  tsan_tests=(qmk_platform_tests qmk_jobs_tests qmk_engine_tests qmk_e2e_tests qmk_audio_cd_tests)
  cmake -S . -B "$TSAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQMK_SANITIZE=thread -DQMK_BUILD_GUI=OFF
  cmake --build "$TSAN_DIR" -j"$(nproc)" --target quillmark-cli quillmark-vdrive quillmark-vrecorder "${tsan_tests[@]}"
  # exitcode 66 also fails the end-to-end tests whose quillmark-cli child saw a race.
  export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
  for t in "${tsan_tests[@]}"; do
    echo "ThreadSanitizer: $t"
    timeout 1200 "$TSAN_DIR/bin/$t" --gtest_brief=1
  done
fi
