#!/usr/bin/env bash
# Checks that every relative link in the README and in docs/ (Markdown `[text](path)` and
# `![picture](path)`, an `#anchor` after the path ignored) names a file or folder that exists,
# counted from the folder of the page that holds the link. Links with a scheme (https:, mailto:)
# and links to an anchor of the same page are left alone.
#   scripts/check-links.sh [SOURCE_DIR]        (default: this checkout)
# Exit status 0 when every link resolves, 1 otherwise (each broken link named).
set -uo pipefail
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$ROOT" || exit 1

broken=0
checked=0
for page in README.md docs/*.md; do
  [[ -f $page ]] || continue
  dir=$(dirname "$page")
  # One link target per line: what stands between "](" and the closing ")".
  while IFS= read -r target; do
    target=${target%%#*}
    [[ -z $target || $target == *:* ]] && continue
    checked=$((checked + 1))
    if [[ ! -e $dir/$target ]]; then
      echo "$page: broken link: $target"
      broken=$((broken + 1))
    fi
  done < <(grep -oE '\]\([^) ]+\)' "$page" | sed -E 's/^\]\(//; s/\)$//')
done

if ((checked == 0)); then
  echo "check-links: no links found under $ROOT"
  exit 1
fi
if ((broken > 0)); then
  echo "check-links: $broken of $checked links broken"
  exit 1
fi
echo "check-links: all $checked links resolve"
