# bash completion for jichuan, the maze game.
# Installed as /usr/share/bash-completion/completions/jichuan; to try it from a
# checkout: source completions/jichuan.bash

_jichuan() {
  COMPREPLY=()
  # One option at most, and only as the first word.
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "-h --help --version" -- "${COMP_WORDS[1]}")
  fi
  return 0
}
complete -F _jichuan jichuan
