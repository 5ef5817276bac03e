#!/usr/bin/env bash
# The layer check on a scratch copy of the sources: passes on them as they are, and fails,
# naming the file, on each include planted below that breaks a wall.
#   layer_check_test.sh <cmake> <src> <check script> <layer graph>
set -euo pipefail
cmake=$1 source=$2 check=$3 graph=$4
scratch=$(mktemp -d /tmp/layer-check.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

run_check() { "$cmake" -DSOURCE_DIR="$scratch/src" -DGRAPH="$graph" -P "$check" 2>&1; }

fresh_copy() {
  rm -rf "$scratch/src"
  cp -r "$source" "$scratch/src"
}

fresh_copy
if ! output=$(run_check); then
  echo "the layer check fails on the sources as they are:"
  echo "$output"
  exit 1
fi

failures=0
# file|planted line|what the check must say
while IFS='|' read -r file line expected; do
  fresh_copy
  printf '%s\n' "$line" >>"$scratch/src/$file"
  if output=$(run_check); then
    echo "FAIL: the check passed $file with $line"
    failures=$((failures + 1))
  elif ! grep -qF "$expected" <<<"$output"; then
    echo "FAIL: $file with $line: the check did not say \"$expected\":"
    echo "$output"
    failures=$((failures + 1))
  else
    echo "ok: $file with $line"
  fi
done <<'CASES'
dos/drives.cpp|#include "../history/history_store.h"|dos/drives.cpp: "../history/history_store.h" climbs
dos/drive.h|  #  include "dos/../platform/text.h"|dos/drive.h: "dos/../platform/text.h" climbs
switching/boot_files.cpp|#include "terminal/terminal.h"|switching/boot_files.cpp: "terminal/terminal.h" is of the layer terminal, which switching does not link
switching/procedures.h|#include <terminal/key.h>|switching/procedures.h: "terminal/key.h" is of the layer terminal, which switching does not link
switching/boot_files.cpp|#include "dos/folder_drive.h"|switching/boot_files.cpp: "dos/folder_drive.h" is of the layer dos, which switching does not link
dos/drives.cpp|#include "platform/text.h"|dos/drives.cpp: "platform/text.h" is of the layer platform, which dos does not link
CASES
exit $((failures > 0))
