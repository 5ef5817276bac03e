#!/usr/bin/env bash
# README's Layout says what each layer links, as the build's graph has it: for each layer,
# "`layer` `a`, `b` and `c`" (in the graph's order), or "`layer` ... none of ours".
#   readme_layers_test.sh <layer graph> <README.md>
set -euo pipefail
graph=$1 readme=$2
# The paragraph on one line, blanks squeezed.
text=$(sed -n '/^Each folder of `src\/` is a library/,/^$/p' "$readme" | tr -s ' \n' '  ')
[ -n "$text" ] || { echo "README has no paragraph on the layers' links"; exit 1; }
failures=0
while IFS=: read -r layer links; do
  read -r -a linked <<<"$links"
  if [ ${#linked[@]} -eq 0 ]; then
    grep -qE "\`$layer\`[^;]* none of ours" <<<"$text" && continue
    echo "README does not say that $layer links none of ours"
    failures=$((failures + 1))
    continue
  fi
  phrase="\`$layer\` "
  for ((i = 0; i < ${#linked[@]}; ++i)); do
    if ((i > 0 && i == ${#linked[@]} - 1)); then
      phrase+=" and "
    elif ((i > 0)); then
      phrase+=", "
    fi
    phrase+="\`${linked[i]}\`"
  done
  if ! grep -qF "$phrase" <<<"$text"; then
    echo "README does not say \"$phrase\""
    failures=$((failures + 1))
  fi
done <"$graph"
exit $((failures > 0))
