#!/usr/bin/env bash
# Installs the build into a new prefix, and builds the Debian package: the installed vorlset
# must find the vorlcmd beside it and make a switch with it.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in bin/vorlset bin/vorlcmd share/man/man1/vorlset.1; do
  [ -e "$work/prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done

drive="$work/c"
mkdir -p "$drive"
printf 'FILES=20\r\n' >"$drive/CONFIG.SYS"
printf '@ECHO OFF\r\n' >"$drive/AUTOEXEC.BAT"
printf 'FILES=30\r\n' >"$drive/bootcfg.001"
printf 'REM one\r\n' >"$drive/bootexec.001"
(cd "$drive" && env -u COMSPEC VORLANE_DRIVE_C="$drive" "$work/prefix/bin/vorlset" 001 >"$work/out" </dev/null)
grep -q "        1 file(s) copied" "$work/out" || { cat "$work/out"; exit 1; }
printf 'FILES=30\r\n\032' | cmp - "$drive/CONFIG.SYS"
printf 'FILES=20\r\n\032' | cmp - "$drive/CONFIG.00X"

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
contents="$(dpkg-deb -c "$work"/package/*.deb)"
for file in ./usr/bin/vorlset ./usr/bin/vorlcmd ./usr/share/man/man1/vorlset.1; do
  grep -q " $file\$" <<<"$contents" || { echo "not in the package: $file"; exit 1; }
done
echo "1 passed, 0 failed"
