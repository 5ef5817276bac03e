#!/usr/bin/env bash
# Installs the build into a new prefix as the README's non-root recipe does, and builds the
# Debian package: the installed vorlset must find the vorlcmd beside it and make a switch with
# it; the package must hold what Debian expects of it.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "$*"
  exit 1
}
stripped() {
  ! readelf -S "$1" | grep -q '\.symtab' || fail "not stripped: $1"
}

cmake --install "$build" --prefix "$work/prefix" --strip >/dev/null
# The README's install line keeps its own copy of the list (here outside the build folder, so
# that a test run leaves the user's copy alone); its uninstall line reads that copy.
cp "$build/install_manifest.txt" "$work/installed.txt"
for file in bin/vorlset bin/vorlcmd share/man/man1/vorlset.1.gz share/man/man1/vorlcmd.1.gz \
  share/bash-completion/completions/vorlset share/doc/vorlane/copyright; do
  [ -e "$work/prefix/$file" ] || fail "not installed: $file"
done
stripped "$work/prefix/bin/vorlset"
stripped "$work/prefix/bin/vorlcmd"
for page in vorlset vorlcmd; do
  gzip -t "$work/prefix/share/man/man1/$page.1.gz" || fail "not a compressed manual page: $page"
  command -v man >/dev/null || continue
  warnings="$(zcat "$work/prefix/share/man/man1/$page.1.gz" | LC_ALL=C.UTF-8 MANWIDTH=80 \
    man --warnings -l - 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done

drive="$work/c"
mkdir -p "$drive"
printf 'FILES=20\r\n' >"$drive/CONFIG.SYS"
printf '@ECHO OFF\r\n' >"$drive/AUTOEXEC.BAT"
printf 'FILES=30\r\n' >"$drive/bootcfg.001"
printf 'REM one\r\n' >"$drive/bootexec.001"
(cd "$drive" && env -u COMSPEC VORLANE_DRIVE_C="$drive" VORLANE_HISTORY="$work/history" "$work/prefix/bin/vorlset" 001 >"$work/out" </dev/null)
grep -q "        1 file(s) copied" "$work/out" || { cat "$work/out"; exit 1; }
printf 'FILES=30\r\n\032' | cmp - "$drive/CONFIG.SYS"
printf 'FILES=20\r\n\032' | cmp - "$drive/CONFIG.00X"

# The installed completion offers the options and the numbers of the working directory.
completions="$(cd "$drive" && bash -c '
  source "$1"
  COMP_WORDS=(vorlset --d); COMP_CWORD=1; _vorlset; echo "${COMPREPLY[*]}"
  COMP_WORDS=(vorlset --dry-run ""); COMP_CWORD=2; _vorlset; echo "${COMPREPLY[*]}"
' - "$work/prefix/share/bash-completion/completions/vorlset")"
[ "$completions" = $'--diff --dry-run --drives\n001' ] || fail "completion gave: $completions"
# As the first word: /b, every option that --help names, and the numbers.
first="$(cd "$drive" && bash -c '
  source "$1"
  COMP_WORDS=(vorlset ""); COMP_CWORD=1; _vorlset; printf "%s\n" "${COMPREPLY[@]}"
' - "$work/prefix/share/bash-completion/completions/vorlset")"
# (--as and --replace come after --save NNN.)
for word in /b 001 $("$work/prefix/bin/vorlset" --help | grep -o -- '--[a-z][a-z-]*' | sort -u |
  grep -vx -e --as -e --replace); do
  grep -qx -- "$word" <<<"$first" || fail "completion does not offer $word: $first"
done
afterSave="$(cd "$drive" && bash -c '
  source "$1"
  COMP_WORDS=(vorlset --save 001 --); COMP_CWORD=3; _vorlset; echo "${COMPREPLY[*]}"
' - "$work/prefix/share/bash-completion/completions/vorlset")"
[ "$afterSave" = "--as --replace" ] || fail "completion after --save 001 gave: $afterSave"
# After --save, the numbers without a bootcfg file: a bootexec file alone is a placeholder.
printf 'REM\r\n' >"$drive/bootexec.002"
free="$(cd "$drive" && bash -c '
  source "$1"
  COMP_WORDS=(vorlset --save ""); COMP_CWORD=2; _vorlset; echo "${COMPREPLY[*]}"
' - "$work/prefix/share/bash-completion/completions/vorlset")"
[ "$free" = "002 003 004 005 006 007 008 009 010" ] || fail "completion after --save gave: $free"
# Inside a disk image, the numbers of that folder of the image, as vorlset reads it.
image="$work/disk.img"
mkfs.fat -C "$image" 2048 >/dev/null
export MTOOLSRC=/dev/null
mmd -i "$image" ::CFG
for file in BOOTCFG.004 BOOTEXEC.004 BOOTEXEC.007 BOOTCFG.009; do
  mcopy -i "$image" "$drive/bootexec.001" "::CFG/$file"
done
imageWords() {
  (cd "$work" && VORLANE_DRIVE_C="$image" VORLANE_CURRENT='C:\CFG' bash -c '
    source "$1"
    COMP_WORDS=("$2" "${@:3}"); COMP_CWORD=$(($# - 2)); _vorlset; echo "${COMPREPLY[*]}"
  ' - "$work/prefix/share/bash-completion/completions/vorlset" "$work/prefix/bin/vorlset" "$@")
}
free="$(imageWords --save "")"
[ "$free" = "001 002 003 005 006 007 008 010" ] || fail "completion in the image gave: $free"
held="$(imageWords --diff "")"
[ "$held" = "004 007 009" ] || fail "completion of numbers in the image gave: $held"

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
# cpack rewrote the build folder's manifest; the kept list still removes everything of ours.
! grep -q "$work/prefix" "$build/install_manifest.txt" || fail "cpack left the manifest as it was"
xargs rm -v <"$work/installed.txt" >/dev/null
left="$(find "$work/prefix" ! -type d)"
[ -z "$left" ] || fail "the uninstall line left: $left"
package="$(echo "$work"/package/*.deb)"
contents="$(dpkg-deb -c "$package")"
for file in ./usr/bin/vorlset ./usr/bin/vorlcmd ./usr/share/man/man1/vorlset.1.gz \
  ./usr/share/man/man1/vorlcmd.1.gz ./usr/share/bash-completion/completions/vorlset \
  ./usr/share/doc/vorlane/copyright; do
  grep -q " $file\$" <<<"$contents" || fail "not in the package: $file"
done
[ "$(dpkg-deb -f "$package" Section)" = utils ] || fail "section: $(dpkg-deb -f "$package" Section)"
[ "$(dpkg-deb -f "$package" Recommends)" = bash-completion ] ||
  fail "recommends: $(dpkg-deb -f "$package" Recommends)"
dpkg-deb -x "$package" "$work/unpacked"
stripped "$work/unpacked/usr/bin/vorlset"
stripped "$work/unpacked/usr/bin/vorlcmd"
echo "1 passed, 0 failed"
