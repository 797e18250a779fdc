#!/bin/sh
# /init of the test machine: loads the CD/DVD stack, runs quillmark-cli
# against the emulated drive as root and as an unprivileged user, and reports
# every command's output and exit status on the serial console between
# markers the host side parses. The machine powers itself off at the end.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
chmod 1777 /tmp

while read -r m; do
  insmod "/modules/$m.ko" 2>/dev/null || echo "QMK-NOTE insmod $m failed"
done </modules/order

# The drive node appears once the bus has been scanned.
n=0
while [ ! -b /dev/sr0 ] && [ $n -lt 200 ]; do
  sleep 0.1
  n=$((n + 1))
done
[ -b /dev/sr0 ] || echo "QMK-NOTE no /dev/sr0"
# devtmpfs may create the sg node late too; the tool does not need it.
echo "QMK-NOTE sr0 $(ls -l /dev/sr0 2>&1)"

mkdir -p /tmp/data/folder
echo "a file to burn" >/tmp/data/folder/new.txt

# The account of each case: the outsider is in no group of the drive.
user_of() {
  if [ "$1" = outsider ]; then echo qmkother; else echo qmkuser; fi
}

# run WHO NAME ARGS...: one command, bounded, its output prefixed so that
# kernel messages on the same console cannot be mistaken for it.
run() {
  who=$1
  name=$2
  shift 2
  home=/tmp/home-$who
  log=/tmp/log-$who-$name.txt
  rm -f "$log"
  echo "QMK-BEGIN $who $name $(cut -d" " -f1 /proc/uptime)"
  if [ "$who" = root ]; then
    timeout -s KILL 90 /bin/quillmark-cli --home "$home" --internal-first --log "$log" --quiet "$@" >/tmp/out 2>&1
  else
    # su runs the command line through sh -c: the arguments here are plain words.
    timeout -s KILL 90 su -s /bin/sh "$(user_of "$who")" -c \
      "/bin/quillmark-cli --home $home --internal-first --log $log --quiet $*" >/tmp/out 2>&1
  fi
  rc=$?
  sed "s/^/QMK-OUT $who $name: /" /tmp/out
  # The commands that read or write the medium, from the command log (the
  # whole log would take the slow emulated console most of the run).
  [ -f "$log" ] && grep -E 'READ \(10\)|WRITE|CLOSE TRACK|RESERVE TRACK|SEND OPC|SYNCHRONIZE|System Error' "$log" |
    cut -c1-150 | sed "s/^/QMK-LOG $who $name: /"
  echo "QMK-END $who $name rc=$rc"
}

suite() {
  who=$1
  mkdir -p "/tmp/home-$who"
  [ "$who" = root ] || chown "$(user_of "$who")" "/tmp/home-$who"
  run "$who" drives drives
  run "$who" disc-info disc-info
  run "$who" burn burn /tmp/data
  run "$who" import burn --import-session 1 /tmp/data
}

# The host names the unprivileged cases to run: qmk.cases=noaccess,readonly,group,outsider
cases=$(sed -n 's/.*qmk\.cases=\([a-z,]*\).*/\1/p' /proc/cmdline | tr ',' ' ')

echo "QMK-START $(cut -d" " -f1 /proc/uptime)"
suite root
# A mounted disc: reading it goes on, a burn is refused before it starts.
mkdir -p /mnt
if mount -t iso9660 -o ro /dev/sr0 /mnt; then
  run root mounted-info disc-info
  run root mounted-burn burn /tmp/data
  umount /mnt
else
  echo "QMK-NOTE mount failed"
fi
for who in $cases; do
  case $who in
    # A user who may not open the drive node at all ...
    noaccess) chown root:root /dev/sr0; chmod 0600 /dev/sr0 ;;
    # ... one who may open it for reading only ...
    readonly) chown root:root /dev/sr0; chmod 0644 /dev/sr0 ;;
    # ... and one in the drive's group, who may open it for writing but has
    # no raw I/O capability, so the kernel filters the commands it may send.
    group) chown root:24 /dev/sr0; chmod 0660 /dev/sr0 ;;
    # ... and one outside the drive's group, who is told which group to join.
    outsider) chown root:24 /dev/sr0; chmod 0660 /dev/sr0 ;;
  esac
  suite "$who"
done
echo "QMK-DONE $(cut -d" " -f1 /proc/uptime)"
sync
poweroff -f
