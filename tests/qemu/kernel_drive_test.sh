#!/usr/bin/env bash
# Runs quillmark-cli against a real Linux SCSI stack: a small virtual machine
# (a Debian kernel, a static busybox initramfs holding the tool and its
# libraries) with an ISO image attached as an emulated CD/DVD drive on the
# IDE, AHCI and virtio-SCSI buses, one machine each. In each machine the tool
# lists the drives, reads the disc, is refused a burn and imports the disc's
# session, as root and as unprivileged users. The machines are child
# processes that power themselves off; nothing here touches this machine's
# power state.
#
# Usage: kernel_drive_test.sh QUILLMARK_CLI WORK_DIR [BUS...]
# Exit status: 0 passed, 1 failed, 77 skipped (no qemu, kernel or busybox).
set -uo pipefail

cli=$1
work=$2
shift 2
buses=("$@")
[ ${#buses[@]} -gt 0 ] || buses=(ide ahci virtio)
here=$(cd "$(dirname "$0")" && pwd)
cache=${QMK_QEMU_CACHE:-/var/cache/quillmark-qemu}

skip() {
  echo "SKIPPED: $*"
  exit 77
}
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed (scripts/install-deps.sh)"
[ -f "$cache/vmlinuz" ] && [ -f "$cache/modules/order" ] ||
  skip "no kernel in $cache (scripts/fetch-qemu-kernel.sh fetches one)"
busybox=$(command -v busybox || true)
[ -n "$busybox" ] && ! ldd "$busybox" >/dev/null 2>&1 || skip "no static busybox (package busybox-static)"
command -v xorriso >/dev/null || skip "xorriso is not installed"

rm -rf "$work"
mkdir -p "$work/root/bin" "$work/root/etc" "$work/root/proc" "$work/root/sys" "$work/root/dev" \
  "$work/root/tmp" "$work/root/modules" "$work/disc/docs"

# The initramfs: busybox, the tool without its debug sections, every shared
# library it loads at the path the loader looks for it, the modules.
cp "$busybox" "$work/root/bin/busybox"
for applet in $("$busybox" --list); do
  [ "$applet" = busybox ] || ln -s busybox "$work/root/bin/$applet"
done
objcopy --strip-debug "$cli" "$work/root/bin/quillmark-cli"
for lib in $(ldd "$cli" | grep -o '/[^ ]*'); do
  mkdir -p "$work/root$(dirname "$lib")"
  cp -L "$lib" "$work/root$lib"
done
cp "$cache"/modules/* "$work/root/modules/"
cp "$here/guest_init.sh" "$work/root/init"
chmod 755 "$work/root/init"
printf 'root:x:0:0:root:/tmp:/bin/sh\nqmkuser:x:1000:1000:user:/tmp:/bin/sh\nqmkother:x:1001:1001:other:/tmp:/bin/sh\n' \
  >"$work/root/etc/passwd"
printf 'root:x:0:\ncdrom:x:24:qmkuser\nqmkuser:x:1000:\nqmkother:x:1001:\n' >"$work/root/etc/group"
(cd "$work/root" && find . | "$busybox" cpio -o -H newc 2>/dev/null | gzip -1) >"$work/initrd.gz"
rm -rf "$work/root"

# The disc: a small ISO 9660 / Joliet volume with a folder.
for i in 1 2 3; do
  head -c $((i * 70000)) /dev/urandom >"$work/disc/docs/file$i.bin"
done
echo "on the disc" >"$work/disc/readme.txt"
xorriso -as mkisofs -quiet -V QMKGUEST -J -R -o "$work/cd.iso" "$work/disc" 2>"$work/xorriso.txt" || {
  echo "FAILED: xorriso could not make the disc image"
  cat "$work/xorriso.txt"
  exit 1
}
# The same volume on a medium past CD size: the emulated drive reports a DVD.
cp "$work/cd.iso" "$work/dvd.iso"
truncate -s 800M "$work/dvd.iso"

# KVM when it works: a nested or restricted host may offer /dev/kvm and still
# never run the guest, so a machine that shows no sign of life soon is
# stopped and the tests go on under software emulation.
accel=tcg
if [ -e /dev/kvm ] && (exec 3<>/dev/kvm) 2>/dev/null; then
  accel=kvm
else
  echo "no usable /dev/kvm: software emulation"
fi

# A slow emulated machine can miss the kernel's timer interrupt check and
# panic at boot: no_timer_check skips it.
# boot LIMIT_SECONDS DRIVE_ARGS...: one machine, its console in $console,
# running the unprivileged cases in $cases.
# Status 3 when KVM showed no sign of life.
boot() {
  local limit=$1
  shift
  rm -f "$console"
  timeout -k 10 "$limit" qemu-system-x86_64 -accel "$accel" -m 512 -smp 1 -nodefaults -nographic \
    -no-reboot -nic none -monitor none -serial "file:$console" \
    -kernel "$cache/vmlinuz" -initrd "$work/initrd.gz" \
    -append "console=ttyS0 panic=-1 no_timer_check loglevel=1 rdinit=/init qmk.cases=$cases" "$@" </dev/null &
  local pid=$! waited=0
  if [ "$accel" = kvm ]; then
    while [ $waited -lt 40 ] && kill -0 $pid 2>/dev/null && ! grep -q '^QMK-START' "$console" 2>/dev/null; do
      sleep 0.5
      waited=$((waited + 1))
    done
    if ! grep -q '^QMK-START' "$console" 2>/dev/null; then
      kill $pid 2>/dev/null
      wait $pid
      return 3
    fi
  fi
  wait $pid
}

failures=0
fail() {
  echo "FAILED [$bus]: $*"
  failures=$((failures + 1))
}

# Lines a command printed, its command-log lines and its exit status.
output_of() { sed -n "s/^QMK-OUT $1 $2: //p" "$console" | tr -d '\r'; }
log_of() { sed -n "s/^QMK-LOG $1 $2: //p" "$console" | tr -d '\r'; }
status_of() { tr -d '\r' <"$console" | sed -n "s/^QMK-END $1 $2 rc=\([0-9]*\)$/\1/p"; }

# expect WHO NAME RC [PATTERN...]: the command ended with RC and printed a
# line matching each extended regular expression.
expect() {
  local who=$1 name=$2 rc=$3
  shift 3
  local got
  got=$(status_of "$who" "$name")
  if [ "$got" != "$rc" ]; then
    fail "$who $name: exit status '${got:-none}', expected $rc"
    output_of "$who" "$name" | sed 's/^/    /'
  fi
  local p
  for p in "$@"; do
    output_of "$who" "$name" | grep -Eq -- "$p" || fail "$who $name: no line matches /$p/"
  done
}
# expect_not WHO NAME PATTERN...: no output line matches.
expect_not() {
  local who=$1 name=$2 p
  shift 2
  for p in "$@"; do
    output_of "$who" "$name" | grep -Eq -- "$p" && fail "$who $name: a line matches /$p/"
  done
  return 0
}
# expect_log WHO NAME PATTERN / refuse_log WHO NAME PATTERN: the command log
# shows (or does not show) a command that reached the drive.
expect_log() { log_of "$1" "$2" | grep -Eq -- "$3" || fail "$1 $2: the command log shows no /$3/"; }
refuse_log() { log_of "$1" "$2" | grep -Eq -- "$3" && fail "$1 $2: the command log shows /$3/"; return 0; }

# check_bus MEDIUM IMAGE: what every command printed in one machine.
check_bus() {
  local medium=$1 total_mb
  total_mb=$(awk -v b="$(stat -c %s "$2")" 'BEGIN { printf "%.2f", b / 1048576 }')
  for who in root ${cases//,/ }; do
    [ "$who" = noaccess ] || [ "$who" = outsider ] && continue
    expect $who drives 0 $'^0\tD\t[0-9]+:0:0,D: QEMU +QEMU (CD|DVD)-ROM +[^\t]*\treader$'
    # A finalized ROM disc: its size comes from the capacity and the TOC.
    expect $who disc-info 0 "^medium: $medium\$" '^erasable: no$' '^free: 0\.00 MByte$' \
      "^used: $total_mb MByte\$" "^total: $total_mb MByte\$" '^sessions: 1$'
    # A drive without write capabilities is refused before any write.
    expect $who burn 1 '^Unable to recognize CD/DVD/BLU RAY/HD-DVD burner$'
    refuse_log $who burn 'WRITE \(10\)|CLOSE TRACK|RESERVE TRACK|SEND OPC|SYNCHRONIZE CACHE'
    # The import reads the session's volume descriptors from LBA 16 on, then
    # the burn is refused as above.
    expect $who import 1 '^Unable to recognize CD/DVD/BLU RAY/HD-DVD burner$'
    expect_not $who import 'could not be imported'
    expect_log $who import 'READ \(10\) .*\[00800\] 00 00 00 00 1[01] 00 00 01'
    refuse_log $who import 'WRITE \(10\)|CLOSE TRACK'
  done
  # The kernel grants a mounted drive to no exclusive opener: the job is
  # refused at its start, without a command that changes the medium.
  expect root mounted-info 0 "^medium: $medium\$"
  expect root mounted-burn 1 '^drive in use: /dev/sr0 is opened exclusively or mounted$'
  refuse_log root mounted-burn 'WRITE \(10\)|CLOSE TRACK|RESERVE TRACK|SEND OPC|SYNCHRONIZE CACHE'
  # No way to open the node: said plainly, at once, for every command.
  for name in drives disc-info burn import; do
    [[ ",$cases," == *,noaccess,* ]] || break
    expect noaccess $name 1 'The drive exists but cannot be opened \(/dev/sr0: Permission denied\)'
    expect_not noaccess $name 'No drive found' 'Hardware Error'
  done
  # Outside the drive's group: the message names the group and how to join it.
  for name in drives disc-info burn import; do
    [[ ",$cases," == *,outsider,* ]] || break
    expect outsider $name 1 'The drive exists but cannot be opened \(/dev/sr0: Permission denied\)\. /dev/sr0 belongs to the group "cdrom": join it with "sudo adduser \$USER cdrom", then log out and in again\.$'
  done
}

# test_bus BUS: one machine with the drive on BUS; its checks' failures are
# the status.
test_bus() {
  bus=$1
  local image=$work/cd.iso medium="CD ROM" drive rc
  # The kernel filters the commands of unprivileged users in the block layer,
  # above the bus: the user in the drive's group is tried on one bus only.
  cases=noaccess,readonly
  case $bus in
    ide) drive=(-drive "file=$image,if=ide,index=2,media=cdrom,readonly=on") ;;
    ahci) drive=(-device ahci,id=ahci0 -drive "if=none,id=cd0,file=$image,media=cdrom,readonly=on"
                 -device ide-cd,bus=ahci0.0,drive=cd0) ;;
    virtio)
      image=$work/dvd.iso
      medium="DVD ROM"
      cases=noaccess,readonly,group,outsider
      drive=(-device virtio-scsi-pci,id=scsi0 -drive "if=none,id=cd0,file=$image,media=cdrom,readonly=on"
             -device scsi-cd,bus=scsi0.0,drive=cd0) ;;
    *) fail "unknown bus"; return 1 ;;
  esac
  console=$work/console-$bus.log
  local started=$SECONDS
  boot 180 "${drive[@]}"
  rc=$?
  if [ $rc -eq 3 ]; then
    echo "[$bus] KVM runs no guest here: software emulation"
    accel=tcg
    boot 420 "${drive[@]}"
    rc=$?
  fi
  if ! grep -q '^QMK-DONE' "$console"; then
    fail "the machine did not finish (qemu status $rc); console:"
    tail -n 40 "$console" | sed 's/^/    /'
    return 1
  fi
  grep '^QMK-NOTE' "$console" | sed "s/^/[$bus] /"
  echo "[$bus] $accel, $((SECONDS - started)) s; guest seconds at start and end:" \
    "$(tr -d '\r' <"$console" | sed -n 's/^QMK-\(START\|DONE\) //p' | tr '\n' ' ')"
  check_bus "$medium" "$image"
  [ $failures -eq 0 ]
}

# The machines run side by side, as many at once as there are processors.
limit=$(nproc 2>/dev/null || echo 1)
running=0
for bus in "${buses[@]}"; do
  if [ "$running" -ge "$limit" ]; then
    wait -n
    running=$((running - 1))
  fi
  echo "booting with the drive on $bus"
  (test_bus "$bus") >"$work/result-$bus.txt" 2>&1 &
  running=$((running + 1))
done
wait
for bus in "${buses[@]}"; do
  cat "$work/result-$bus.txt"
  failures=$((failures + $(grep -c '^FAILED' "$work/result-$bus.txt")))
done

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed; consoles in $work"
  exit 1
fi
echo "passed on: ${buses[*]}"
