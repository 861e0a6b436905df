# bash completion for jami, the jichuan text cipher tool.
# Installed as /usr/share/bash-completion/completions/jami; to try it from a
# checkout: source completions/jami.bash

# _jami_words: the words of the command line up to the cursor into _jami_line (the last one is the
# word being completed, empty after a blank), unquoted, split at blanks only: bash's own split
# (COMP_WORDS) also breaks words at ':' and '=' (COMP_WORDBREAKS), which file names may hold.
_jami_words() {
  local line=${COMP_LINE:0:COMP_POINT} word="" quote="" c i
  _jami_line=()
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ -n $quote ]]; then
      if [[ $c == "$quote" ]]; then
        quote=""
      elif [[ $c == \\ && $quote == '"' && $((i + 1)) -lt ${#line} ]]; then
        i=$((i + 1))
        word+=${line:i:1}
      else
        word+=$c
      fi
    elif [[ $c == \' || $c == '"' ]]; then
      quote=$c
    elif [[ $c == \\ && $((i + 1)) -lt ${#line} ]]; then
      i=$((i + 1))
      word+=${line:i:1}
    elif [[ $c == [[:blank:]] ]]; then
      [[ -n $word ]] && _jami_line+=("$word")
      word=""
    else
      word+=$c
    fi
  done
  _jami_line+=("$word")
}

# _jami_files CUR: the names that start with CUR, each one candidate (a name may hold any byte, a
# line feed too), hidden ones only when CUR starts with a dot, as bash's own completion does.
_jami_files() {
  local cur=$1 name restore
  if [[ $cur == "~"* ]]; then
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
  fi
  restore=$(shopt -p nullglob)
  shopt -s nullglob
  for name in "$cur"*; do
    COMPREPLY+=("$name")
  done
  eval "$restore"
}

_jami() {
  local commands="encrypt decrypt check armor unarmor selftest help"
  local options="-h --help --version -q --quiet --memory="
  local _jami_line
  _jami_words
  local cur=${_jami_line[${#_jami_line[@]} - 1]}
  COMPREPLY=()

  # The command is the first word that is not an option; the words after it are its operands.
  # After "--" every word is an operand (a file named "-q" too).
  local i word command="" operands=0 ended=0
  for ((i = 1; i < ${#_jami_line[@]} - 1; i++)); do
    word=${_jami_line[i]}
    if ((!ended)); then
      case $word in
        --) ended=1 && continue ;;
        -q | --quiet | --memory=*) continue ;;
        -h | --help | --version) return 0 ;;  # takes nothing after it
      esac
    fi
    if [[ -z $command ]]; then
      command=$word
    else
      operands=$((operands + 1))
    fi
  done

  # --memory= takes a size: nothing to offer after the '=', and no space after the option.
  if ((!ended)) && [[ $cur == --memory=* ]]; then
    return 0
  fi
  if [[ -z $command ]]; then
    ((!ended)) && [[ $cur == -* ]] && commands=$options
    mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    [[ ${COMPREPLY[*]} == --memory= ]] && compopt -o nospace 2>/dev/null
    return 0
  fi

  # How many file operands each command takes; '-' stands for standard input or output.
  local wanted=0
  case $command in
    encrypt | decrypt) wanted=2 ;;
    check) wanted=1 ;;
  esac
  if ((!ended)) && [[ $cur == -* ]]; then
    # Only -q/--quiet, --memory= (and "--") go with a command; a file whose name starts with '-'
    # too.
    options="-q --quiet --memory="
    ((operands < wanted)) && options+=" - --"
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    [[ ${COMPREPLY[*]} == --memory= ]] && compopt -o nospace 2>/dev/null
  fi
  if ((operands < wanted)); then
    compopt -o filenames 2>/dev/null
    _jami_files "$cur"
  fi
  # bash replaces only what follows the last word break (':', '=' ...) in the word: the
  # candidates are given from there on.
  local breaks=${COMP_WORDBREAKS//[\"\'[:space:]]/} prefix=""
  if [[ -n $breaks && $cur == *["$breaks"]* ]]; then
    prefix=${cur%"${cur##*["$breaks"]}"}
    for i in "${!COMPREPLY[@]}"; do
      COMPREPLY[i]=${COMPREPLY[i]#"$prefix"}
    done
  fi
  return 0
}
complete -F _jami jami
