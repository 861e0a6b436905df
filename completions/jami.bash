# bash completion for jami, the jichuan text cipher tool.
# Installed as /usr/share/bash-completion/completions/jami; to try it from a
# checkout: source completions/jami.bash

_jami() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local commands="encrypt decrypt check armor unarmor selftest help"
  local options="-h --help --version -q --quiet"

  # The command is the first word that is not an option; the words after it are its operands.
  local i word command="" operands=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      -q | --quiet) ;;
      -h | --help | --version) return 0 ;;  # takes nothing after it
      *)
        if [[ -z $command ]]; then
          command=$word
        else
          operands=$((operands + 1))
        fi
        ;;
    esac
  done

  if [[ -z $command ]]; then
    [[ $cur == -* ]] && commands=$options
    mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    return 0
  fi

  # How many file operands each command takes; '-' stands for standard input or output.
  local wanted=0
  case $command in
    encrypt | decrypt) wanted=2 ;;
    check) wanted=1 ;;
  esac
  if [[ $cur == -* ]]; then
    # Only -q/--quiet goes with a command.
    options="-q --quiet"
    ((operands < wanted)) && options+=" -"
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  elif ((operands < wanted)); then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
  return 0
}
complete -F _jami jami
