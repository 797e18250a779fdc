#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: packages already present are left alone and apt-get update runs
# only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libssl-dev libudev-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xorriso genisoimage libarchive-tools 7zip udftools cuetools
  ffmpeg qemu-system-x86 busybox-static clang
  xdg-utils dbus-daemon
  libqt6dbus6 libqt6network6 qt6-qpa-plugins
  xvfb xauth xdotool imagemagick dbus dbus-x11 at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  shared-mime-info
  poppler-utils
  lintian appstream desktop-file-utils man-db bash-completion weston qt6-wayland
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The kernel the virtual-machine test boots: unpacked into a cache folder,
# never installed on this machine.
qemu_cache=${QMK_QEMU_CACHE:-/var/cache/quillmark-qemu}
if [ ! -f "$qemu_cache/vmlinuz" ] || [ ! -f "$qemu_cache/modules/order" ]; then
  # Without it only that test is skipped; the rest of the run goes on.
  $SUDO env QMK_QEMU_CACHE="$qemu_cache" bash "$(dirname "$0")/fetch-qemu-kernel.sh" ||
    echo "install-deps: no kernel for the virtual-machine test; it will be skipped" >&2
fi
