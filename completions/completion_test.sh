#!/usr/bin/env bash
# Drives the shell completions of jami and jichuan:
#   - bash: the completion function each file registers (complete -p) is called the way
#     bash calls it on <TAB>, with COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT set
#     for a command line, in a folder with known files; the candidates are compared
#     with the expected ones;
#   - fish (where installed): `complete -C` on the same command lines;
#   - zsh (where installed): each file parses (zsh -n).
#   completion_test.sh COMPLETIONS_DIR
# Exit status 0 only when every case passed.
set -uo pipefail
dir=$(cd "${1:?usage: completion_test.sh COMPLETIONS_DIR}" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/jichuan-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir notes.d
: >notes.txt
: >notes.jm
: >'two words.txt'

failures=0
# expect WHAT GOT WANT: one case's candidates (sorted, one a line) against the wanted ones.
expect() {
  if [[ "$2" == "$3" ]]; then
    echo "ok: $1"
  else
    echo "FAIL: $1"
    echo "  got:  $(tr '\n' ' ' <<<"$2")"
    echo "  want: $(tr '\n' ' ' <<<"$3")"
    failures=$((failures + 1))
  fi
}

# bash_complete LINE: the candidates bash's completion gives for LINE with the cursor at its
# end, one a line, sorted. Run in a shell of its own that has read only the two files.
bash_complete() {
  bash --norc --noprofile -c '
    source "$1/jami.bash" && source "$1/jichuan.bash" || exit 1
    line=$2
    read -r -a COMP_WORDS <<<"$line"
    # A line ending in a space completes a new, empty word.
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    # As an interactive bash sets it: words also break after these characters.
    printf -v COMP_WORDBREAKS " \t\n\"\047><=;|&(:"
    COMPREPLY=()
    # The function that `complete` registered for the command.
    spec=$(complete -p "${COMP_WORDS[0]}") || exit 1
    function=$(sed -n "s/.* -F \([^ ]*\) .*/\1/p" <<<"$spec")
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    if ((${#COMPREPLY[@]} > 0)); then printf "%q\n" "${COMPREPLY[@]}"; fi
  ' bash "$dir" "$1" | LC_ALL=C sort
}

lines() { if (($# > 0)); then printf '%s\n' "$@" | LC_ALL=C sort; fi; }
# qlines WORD...: the words shell-quoted (as bash_complete prints candidates), one a line, sorted.
qlines() { if (($# > 0)); then printf '%q\n' "$@" | LC_ALL=C sort; fi; }

files=(notes.d notes.jm notes.txt 'two words.txt')
commands=(armor check decrypt encrypt help selftest unarmor)
# Each case: a command line, then the candidates it must give.
check_bash() {
  local line=$1
  shift
  expect "bash: '$line<TAB>'" "$(bash_complete "$line")" "$(qlines "$@")"
}
check_bash "jami enc" encrypt
check_bash "jami " "${commands[@]}"
check_bash "jami encrypt " "${files[@]}"
check_bash "jami encrypt no" notes.d notes.jm notes.txt
check_bash "jami decrypt notes.jm " "${files[@]}"
check_bash "jami encrypt notes.txt notes.jm "
check_bash "jami check notes.t" notes.txt
check_bash "jami check notes.jm "
check_bash "jami armor "
check_bash "jami selftest "
check_bash "jami -q enc" encrypt
check_bash "jami -q decrypt " "${files[@]}"
check_bash "jami --quiet check tw" 'two words.txt'
check_bash "jami --" --help --memory= --quiet --version
check_bash "jami encrypt -" - -- --memory= -q --quiet
check_bash "jami armor -" --memory= -q --quiet
check_bash "jami -" -h --help --memory= --quiet --version -q
check_bash "jami --mem" --memory=
check_bash "jami --memory=64M enc" encrypt
check_bash "jami --memory=64M encrypt notes.txt --memory=1G " "${files[@]}"
check_bash "jami --memory=6"
check_bash "jami --version "
check_bash "jichuan -" -h --help --version
check_bash "jichuan --version "

# Names that bash's own word splitting or a line-based list would lose: a leading '-', a ':' or
# '=' (word breaks for bash), a line feed. After "--" every word is a file name.
mkdir odd && cd odd || exit 1
odd=(-dash.txt a:b.txt x=y.txt $'line\nfeed.txt')
: >"${odd[0]}" && : >"${odd[1]}" && : >"${odd[2]}" && : >"${odd[3]}"
check_bash "jami encrypt " "${odd[@]}"
check_bash "jami encrypt -d" -dash.txt
check_bash "jami encrypt -" - -- --memory= -q --quiet -dash.txt
check_bash "jami encrypt a:" b.txt
check_bash "jami check x=" y.txt
check_bash "jami decrypt notes.jm x=y" y.txt
check_bash "jami check li" $'line\nfeed.txt'
check_bash "jami encrypt -- -" -dash.txt
check_bash "jami encrypt -- -q " "${odd[@]}"
check_bash "jami check -- -q "
check_bash "jami -q encrypt a:b.txt -q " "${odd[@]}"
check_bash "jami encrypt 'a:b.txt' x" x=y.txt
cd .. && rm -rf odd || exit 1

if command -v fish >/dev/null; then
  # fish_complete LINE: fish's candidates for LINE, without their descriptions.
  fish_complete() {
    fish --no-config -c 'source $argv[1]/jami.fish; source $argv[1]/jichuan.fish; complete -C $argv[2]' \
      "$dir" "$1" | cut -f1 | LC_ALL=C sort
  }
  expect "fish: 'jami enc<TAB>'" "$(fish_complete "jami enc")" encrypt
  expect "fish: 'jami encrypt <TAB>'" "$(fish_complete "jami encrypt ")" \
    "$(lines notes.d/ notes.jm notes.txt 'two words.txt')"
  expect "fish: 'jami encrypt a b <TAB>'" "$(fish_complete "jami encrypt a b ")" ""
  expect "fish: 'jami armor <TAB>'" "$(fish_complete "jami armor ")" ""
  expect "fish: 'jichuan --<TAB>'" "$(fish_complete "jichuan --")" "$(lines --help --version)"
else
  echo "skipped: fish is not installed"
fi

if command -v zsh >/dev/null; then
  for file in _jami _jichuan; do
    if zsh -n "$dir/$file"; then echo "ok: zsh -n $file"; else
      echo "FAIL: zsh -n $file"
      failures=$((failures + 1))
    fi
  done
else
  echo "skipped: zsh is not installed"
fi

if ((failures > 0)); then
  echo "completion_test: $failures case(s) failed"
  exit 1
fi
echo "completion_test: ok"
