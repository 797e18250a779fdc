#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite,
# then runs the threaded engines, the end-to-end burns, verifies, erases,
# audio burns and aborts again under ThreadSanitizer (QMK_SKIP_TSAN=1 skips
# that part), and the desktop program's end-to-end tests under AddressSanitizer
# (QMK_SKIP_ASAN=1 skips that part). Any sanitizer report fails the run.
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

if [ "${QMK_SKIP_ASAN:-0}" != 1 ]; then
  # The real window under AddressSanitizer and UBSan: only the programs the
  # desktop tests start are built, and only those tests run.
  ASAN_DIR=${ASAN_BUILD_DIR:-build-asan}
  cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQMK_SANITIZE=address
  cmake --build "$ASAN_DIR" -j"$(nproc)" --target quillmark quillmark-cli quillmark-vdrive quillmark-vrecorder qmk_make_project
  # Qt and fontconfig keep their caches to the end by design: leaks are not looked for.
  export ASAN_OPTIONS="detect_leaks=0 halt_on_error=1 abort_on_error=0"
  export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
  (cd "$ASAN_DIR" && ctest --output-on-failure -L desktop)
fi
