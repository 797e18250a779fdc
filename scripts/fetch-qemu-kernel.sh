#!/usr/bin/env bash
# Fetches a Debian kernel and its modules for the virtual-machine test of the
# pass-through path, without installing a kernel on this machine: the package
# is downloaded with apt-get download and unpacked into a cache folder.
# Idempotent: a folder that already holds a kernel is left alone.
# Usage: fetch-qemu-kernel.sh [DIR]   (default: $QMK_QEMU_CACHE or /var/cache/quillmark-qemu)
set -euo pipefail

dir=${1:-${QMK_QEMU_CACHE:-/var/cache/quillmark-qemu}}
if [ -f "$dir/vmlinuz" ] && [ -f "$dir/modules/order" ]; then
  exit 0
fi

# linux-image-amd64 only depends on the versioned image package.
package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
if [ -z "$package" ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
fi
[ -n "$package" ] || { echo "fetch-qemu-kernel: no linux-image-amd64 package known to apt" >&2; exit 1; }

mkdir -p "$dir"
work=$(mktemp -d "$dir/.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download -qq -o APT::Sandbox::User=root "$package" >/dev/null)
deb=$(ls "$work"/*.deb)
dpkg-deb -x "$deb" "$work/root"

release=${package#linux-image-}
cp "$work/root/boot/vmlinuz-$release" "$work/vmlinuz"
# Only the storage, SCSI and CD/DVD modules the test loads are kept (the full
# tree is several hundred MByte), listed in load order: each after the ones it
# depends on.
modules="scsi_common scsi_mod cdrom sr_mod sg libata libahci ahci ata_piix virtio_ring virtio
         virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci virtio_scsi isofs"
mkdir -p "$work/modules"
for m in $modules; do
  f=$(find "$work/root/lib/modules/$release/kernel" -name "$m.ko" | head -n 1)
  [ -n "$f" ] || { echo "fetch-qemu-kernel: $m.ko is not in $package" >&2; exit 1; }
  cp "$f" "$work/modules/"
  echo "$m" >>"$work/modules/order"
done
echo "$release" >"$work/release"
rm -rf "$dir/modules"
mv "$work/modules" "$dir/modules"
mv "$work/release" "$dir/release"
mv "$work/vmlinuz" "$dir/vmlinuz"
echo "fetch-qemu-kernel: kernel $release in $dir"
