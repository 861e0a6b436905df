#!/usr/bin/env bash
# Checks that every relative link in the README and in docs/ (Markdown `[text](path)` and
# `![picture](path)`, an `#anchor` after the path ignored) names a file or folder that exists,
# counted from the folder of the page that holds the link. Links with a scheme (https:, mailto:)
# and links to an anchor of the same page are left alone. Each DIR is a source tree or a shipped
# copy of the documents (a package's /usr/share/doc/<package>, the top of a zip or an install).
#   scripts/check-links.sh [DIR...]        (default: this checkout)
# Exit status 0 when every link of every DIR resolves, 1 otherwise (each broken link named).
set -uo pipefail
dirs=("$@")
((${#dirs[@]} > 0)) || dirs=("$(cd "$(dirname "$0")/.." && pwd)")

status=0
for root in "${dirs[@]}"; do
  broken=0
  checked=0
  for page in "$root"/README.md "$root"/docs/*.md; do
    [[ -f $page ]] || continue
    dir=$(dirname "$page")
    # One link target per line: what stands between "](" and the closing ")".
    while IFS= read -r target; do
      target=${target%%#*}
      [[ -z $target || $target == *:* ]] && continue
      checked=$((checked + 1))
      if [[ ! -e $dir/$target ]]; then
        echo "${page#"$root"/}: broken link: $target"
        broken=$((broken + 1))
      fi
    done < <(grep -oE '\]\([^) ]+\)' "$page" | sed -E 's/^\]\(//; s/\)$//')
  done

  if ((checked == 0)); then
    echo "check-links: no links found under $root"
    status=1
  elif ((broken > 0)); then
    echo "check-links: $broken of $checked links broken under $root"
    status=1
  else
    echo "check-links: all $checked links resolve under $root"
  fi
done
exit $status
