#!/usr/bin/env bash
# package_test.sh STAGE BUILD_DIR WORK_DIR
#   build      cpack makes quillmark_*.deb and quillmark-dbgsym_*.deb in WORK_DIR/out
#   installed  the package unpacked into a temporary root: its programs find the
#              virtual recorder's library in ../lib/quillmark and burn a disc that
#              reads back; manual pages and bash completion work
#   checks     lintian (no error, no warning), appstreamcli, desktop-file-validate,
#              and the desktop's default handler of ISO images
# Exit status 77: skipped (no dpkg-deb).
set -uo pipefail
stage=$1 build=$2 work=$3
export QUILLMARK_NO_POWEROFF=1 LC_ALL=C.UTF-8
unset QMK_VRECORDER_LIBRARY QMK_VRECORDER_DIR QUILLMARK_HOME

command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg-deb is missing"; exit 77; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

deb() { ls "$work"/out/quillmark_*.deb 2>/dev/null | head -1; }
dbgsym() { ls "$work"/out/quillmark-dbgsym_*.deb 2>/dev/null | head -1; }

# A fresh unpacked root of the package.
unpack() {
  local root=$1
  rm -rf "$root" && mkdir -p "$root" && dpkg-deb -x "$(deb)" "$root" || { echo "FAIL: cannot unpack"; exit 1; }
}

case $stage in
build)
  rm -rf "$work/out" && mkdir -p "$work/out"
  if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack"
  fi
  [[ -f $(deb) ]] || fail "no quillmark package"
  [[ -f $(dbgsym) ]] || fail "no quillmark-dbgsym package"
  rm -rf "$work/out/_CPack_Packages"
  ls -l "$work/out"
  ;;

installed)
  tmp=$(mktemp -d) && trap 'rm -rf "$tmp"' EXIT
  root=$tmp/root
  unpack "$root"
  bin=$root/usr/bin
  export QUILLMARK_HOME=$tmp/home HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config
  mkdir -p "$HOME"

  # The installed layout: programs in bin/, the plugin in lib/quillmark/, nothing beside the programs.
  [[ -f $root/usr/lib/quillmark/libquillmark-vrecorder.so ]] || fail "plugin not in usr/lib/quillmark"
  [[ ! -e $bin/libquillmark-vrecorder.so ]] || fail "plugin beside the programs"

  drives=$("$bin/quillmark-cli" drives 2>&1)
  echo "$drives"
  if grep -qP '^\d+\tV\t.*\twriter$' <<<"$drives"; then pass "drives lists the virtual recorder"; else fail "drives: $drives"; fi

  info=$("$bin/quillmark-cli" --drive V disc-info 2>&1)
  echo "$info"
  grep -q '^medium: DVD *+ *R' <<<"$info" && pass "disc-info" || fail "disc-info: $info"

  # A small burn on the virtual recorder, read back by an independent reader.
  mkdir -p "$tmp/src/folder"
  printf 'installed layout\n' >"$tmp/src/hello.txt"
  head -c 300000 /dev/urandom >"$tmp/src/folder/random.bin"
  "$bin/quillmark-vdrive" insert --drive 0 --media cd-rw --blocks 20000 || fail "vdrive insert"
  if "$bin/quillmark-cli" --quiet --drive V burn --verify --volume-id PACKAGE "$tmp/src/hello.txt" "$tmp/src/folder"; then
    pass "burn"
  else
    fail "burn"
  fi
  "$bin/quillmark-vdrive" export --drive 0 -o "$tmp/disc.img" >/dev/null || fail "vdrive export"
  if command -v xorriso >/dev/null; then
    mkdir -p "$tmp/back"
    xorriso -osirrox on -indev "$tmp/disc.img" -extract / "$tmp/back" >/dev/null 2>&1 || fail "xorriso cannot read the disc"
    if diff -r "$tmp/src" "$tmp/back" >/dev/null; then pass "the disc reads back"; else fail "the disc differs from its sources"; fi
  fi
  # QMK_VRECORDER_LIBRARY wins over the installed library.
  out=$(QMK_VRECORDER_LIBRARY=$tmp/none.so "$bin/quillmark-cli" drives 2>&1)
  grep -q $'\tV\t' <<<"$out" && fail "QMK_VRECORDER_LIBRARY ignored" || pass "QMK_VRECORDER_LIBRARY overrides"

  version=$("$bin/quillmark" --version 2>&1)
  [[ $version =~ ^quillmark\ [0-9]+\.[0-9]+\.[0-9]+$ ]] && pass "$version" || fail "quillmark --version: $version"

  for page in quillmark quillmark-cli quillmark-vdrive; do
    file=$root/usr/share/man/man1/$page.1.gz
    text=$(MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$file" 2>"$tmp/man.err")
    if [[ -s $tmp/man.err ]] || ! grep -q "^NAME" <<<"$(sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g' <<<"$text")"; then
      cat "$tmp/man.err"
      fail "man -l $page"
    else
      pass "man -l $page"
    fi
  done

  # Bash completion: commands, options, media and drive numbers.
  completion=/usr/share/bash-completion/bash_completion
  if [[ -f $completion ]]; then
    complete_words() { # FUNCTION FILE WORDS...
      local fn=$1 file=$2
      shift 2
      bash -c 'source "$1"; source "$2"; fn=$3; shift 3; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1));
               COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; $fn; echo "${COMPREPLY[*]}"' \
        _ "$completion" "$file" "$fn" "$@"
    }
    comp=$root/usr/share/bash-completion/completions
    check_completion() { # EXPECTED FUNCTION FILE WORDS...
      local expected=$1 got
      shift
      got=$(complete_words "$@")
      [[ $got == "$expected" ]] && pass "completion '${*:3}' -> $got" || fail "completion '${*:3}': '$got', not '$expected'"
    }
    check_completion "burn burn-iso" _quillmark_cli "$comp/quillmark-cli" quillmark-cli bu
    check_completion "--full" _quillmark_cli "$comp/quillmark-cli" quillmark-cli --quiet erase --
    check_completion "V W X Y Z" _quillmark_cli "$comp/quillmark-cli" quillmark-cli --drive ""
    check_completion "dvd+r dvd+rw dvd+r-dl" _quillmark_vdrive "$comp/quillmark-vdrive" quillmark-vdrive insert --media dvd+
    check_completion "--drive --media --blocks" _quillmark_vdrive "$comp/quillmark-vdrive" quillmark-vdrive insert -
  else
    fail "bash-completion is not installed"
  fi
  ;;

checks)
  tmp=$(mktemp -d) && trap 'rm -rf "$tmp"' EXIT
  root=$tmp/root
  unpack "$root"

  if command -v lintian >/dev/null; then
    lintian --display-level '>=warning' "$(deb)" "$(dbgsym)" >"$tmp/lintian.txt" 2>&1
    cat "$tmp/lintian.txt"
    if grep -qE '^[EW]: ' "$tmp/lintian.txt"; then fail "lintian"; else pass "lintian: no error, no warning"; fi
  else
    fail "lintian is not installed"
  fi

  # Stripped programs; their debug information in quillmark-dbgsym under their build ids.
  debug=$tmp/debug
  dpkg-deb -x "$(dbgsym)" "$debug"
  # A build without -g has symbols to keep, but no debug sections.
  section=.symtab
  readelf -S "$build/bin/quillmark-cli" | grep -q '\.debug_info' && section=.debug_info
  for elf in "$root"/usr/bin/* "$root"/usr/lib/quillmark/*.so; do
    name=${elf#"$root"}
    readelf -S "$elf" | grep -q '\.debug_info' && fail "$name carries debug information"
    id=$(readelf -n "$elf" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
    file=$debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    if [[ -n $id && -f $file ]] && readelf -S "$file" | grep -qF "$section"; then
      pass "$name: stripped, debug information in quillmark-dbgsym"
    else
      fail "$name: no debug information for build id '$id'"
    fi
  done
  # A private plugin: no maintainer script calls ldconfig.
  dpkg-deb -e "$(deb)" "$tmp/control"
  ! grep -qs ldconfig "$tmp"/control/post* || fail "ldconfig in the maintainer scripts"

  metainfo=$root/usr/share/metainfo/org.quillmark.quillmark.metainfo.xml
  if appstreamcli validate --no-net "$metainfo"; then pass "appstreamcli validate"; else fail "appstreamcli validate"; fi

  for entry in "$root"/usr/share/applications/*.desktop; do
    out=$(desktop-file-validate "$entry" 2>&1)
    [[ -z $out ]] && pass "desktop-file-validate ${entry##*/}" || fail "desktop-file-validate: $out"
  done
  # Dolphin's service menus are of type Service, whose MimeType and Actions keys
  # the freedesktop validator knows for applications only; anything else counts.
  for entry in "$root"/usr/share/kio/servicemenus/*.desktop; do
    out=$(desktop-file-validate "$entry" 2>&1 |
      grep -v 'key "\(MimeType\|Actions\)" is present in group "Desktop Entry", but the type is "Service"')
    [[ -z $out ]] && pass "desktop-file-validate ${entry##*/}" || fail "desktop-file-validate: $out"
  done

  # The desktop's default handler of ISO images and audio files, in a data home of its own.
  export XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config XDG_DATA_DIRS=$tmp/none XDG_CONFIG_DIRS=$tmp/none
  unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
  cp -r "$root/usr/share/applications" "$XDG_DATA_HOME/"
  update-desktop-database "$XDG_DATA_HOME/applications" || fail "update-desktop-database"
  for pair in application/x-cd-image=quillmark-burn-image.desktop application/x-iso9660-image=quillmark-burn-image.desktop \
    audio/flac=quillmark.desktop audio/mpeg=quillmark.desktop application/x-quillmark-project=quillmark.desktop; do
    got=$(xdg-mime query default "${pair%%=*}" 2>&1)
    [[ $got == "${pair#*=}" ]] && pass "xdg-mime ${pair%%=*} -> $got" || fail "xdg-mime ${pair%%=*}: '$got'"
  done
  # The image handler burns the image through the window's verb, never adding it as a file.
  grep -q '^Exec=quillmark --burn-image %f$' "$XDG_DATA_HOME/applications/quillmark-burn-image.desktop" ||
    fail "the image handler does not burn"
  ;;
*)
  echo "unknown stage $stage" >&2
  exit 2
  ;;
esac

echo "$stage: $failures failed"
[[ $failures -eq 0 ]]
