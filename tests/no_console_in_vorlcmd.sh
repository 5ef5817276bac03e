#!/usr/bin/env bash
# vorlcmd is built from the drives, processes and its own layer: no console, terminal or line
# editor code may be linked into it.
set -euo pipefail
program=$1
symbols=$(nm -C "$program")
[ -n "$symbols" ] || { echo "nm found no symbols in $program" >&2; exit 1; }
if found=$(grep -E 'ReadKeyboardLine|ApplyKey|DecodeKey|TerminalHost|ConsoleHost|StartConsole|PutCharacter|AddHostLine' <<<"$symbols"); then
  echo "$program links console code:" >&2
  echo "$found" | head -n 20 >&2
  exit 1
fi
