#!/usr/bin/env bash
# The game and the toolkit's demo in a real kitty window (the keyboard protocol's terminal) on a
# virtual X display, typed at through the X server as a user types: directly, and behind a pty
# relay that delays each direction by 300 ms (slow_link_pty.py, a slow SSH link). A shell in the
# window starts them. Checks, each way:
#   - a held S (or D) walks: two cells or more while it is down (the screen is read with kitty's
#     remote control);
#   - after Ctrl+C the shell reads the line typed next exactly (the prompt's command records what
#     the shell ran: `echo ok >ok.txt` and nothing else, and ok.txt holds "ok");
#   - after Ctrl+Z the shell runs `fg` as typed, the game comes back, the step onto the goal wins
#     (the test build that starts beside it), and the next line is read exactly again;
#   - the demo ends on q (directly) or Esc (behind the relay), and the next line is read exactly.
#   game_kitty_test.sh GAME GAME_BESIDE_GOAL DEMO
# Exit 0 pass, 1 fail, 77 skipped (no kitty, Xvfb or xdotool, outside CI).
set -uo pipefail

GAME=$(realpath "${1:?usage: $0 GAME GAME_BESIDE_GOAL DEMO}")
GAME_BESIDE_GOAL=$(realpath "${2:?}")
DEMO=$(realpath "${3:?}")
RELAY=$(realpath "$(dirname "$0")/slow_link_pty.py")
# wait_for CONDITION [SECONDS]: waits for a shell command to succeed; skip_or_fail REASON.
# shellcheck source=scripts/test-lib.sh
source "$(dirname "$0")/../../scripts/test-lib.sh"

for tool in kitty Xvfb xdotool python3; do
  command -v "$tool" >/dev/null 2>&1 || skip_or_fail "$tool is not installed"
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/game-kitty.XXXXXX")
export LC_ALL=C.UTF-8 LANG=C.UTF-8
unset WAYLAND_DISPLAY TMUX
XVFB_PID="" KITTY_PID=""

cleanup() {
  for pid in $KITTY_PID $XVFB_PID; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# The server takes a free display itself and names it, once it accepts connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
if ! wait_for '[[ -s "$WORK/display" ]] || ! kill -0 "$XVFB_PID" 2>/dev/null' ||
  [[ ! -s "$WORK/display" ]]; then
  skip_or_fail "no X server could be started (Xvfb)"
fi
DISPLAY=":$(cat "$WORK/display")"
export DISPLAY

# ---- The window and the shell in it ------------------------------------------------------
# The shell records, at each prompt, the status of the last command and the command line it
# read (prompt.txt, written whole); a test removes the file before an action and waits for it.
# A window of 82x28 cells: kitty does not resize on request, and the game needs 80x27.
SOCK="$WORK/kitty.sock"
screen() { kitty @ --to "unix:$SOCK" get-text 2>/dev/null; }
status_line() { screen | grep -o '坐标:([0-9]*,[0-9]*)'; }
# The cell at (line, column) of the screen, 1-based.
cell() { screen | sed -n "${1}p" | cut -c "$2"; }
prompt_status() { sed -n 1p "$WORK/prompt.txt" 2>/dev/null; }
# The command line the shell ran last, as it read it.
prompt_line() { sed -n 2p "$WORK/prompt.txt" 2>/dev/null | sed 's/^[[:space:]]*//'; }
type_line() {
  rm -f "$WORK/prompt.txt"
  xdotool type --delay 10 "$1"
  xdotool key Return
}

# The shell's start-up file: a plain prompt, the record of each command, and short names for the
# programs (fewer keys to type).
cat >"$WORK/shellrc" <<'EOF_RC'
PS1='$ '
PROMPT_COMMAND='s=$?; { echo "$s"; fc -ln -1; } >prompt.tmp; mv prompt.tmp prompt.txt'
EOF_RC
printf 'g=%q b=%q d=%q\n' "$GAME" "$GAME_BESIDE_GOAL" "$DEMO" >>"$WORK/shellrc"

# start_window RELAY_DELAY: a kitty window whose shell runs directly (0) or behind the relay.
start_window() {
  local inner=(bash --noprofile --rcfile "$WORK/shellrc" -i)
  (($1 > 0)) && inner=(python3 "$RELAY" "$1" "${inner[@]}")
  rm -f "$SOCK" "$WORK/prompt.txt"
  (cd "$WORK" && exec kitty --config NONE -o allow_remote_control=yes -o shell_integration=disabled \
    -o remember_window_size=no -o initial_window_width=82c -o initial_window_height=28c \
    --listen-on "unix:$SOCK" "${inner[@]}" >"$WORK/kitty.log" 2>&1) &
  KITTY_PID=$!
  # The first prompt has been recorded; the pointer in the window (no window manager: the
  # keyboard's focus follows it).
  wait_for '[[ -S "$SOCK" && -s "$WORK/prompt.txt" ]] && screen | grep -q "^\$ "' 30 || return 1
  xdotool mousemove 300 300
  type_line "true first"
  wait_for '[[ -s "$WORK/prompt.txt" ]]' 30 && [[ "$(prompt_line)" == "true first" ]]
}

stop_window() {
  kill "$KITTY_PID" 2>/dev/null
  wait "$KITTY_PID" 2>/dev/null
  KITTY_PID=""
}

# next_line_exact WHAT: the shell, back at its prompt, reads the next line typed exactly.
next_line_exact() {
  rm -f "$WORK/ok.txt"
  type_line "echo ok >ok.txt"
  if wait_for '[[ -s "$WORK/prompt.txt" ]]' 20 && [[ "$(prompt_line)" == "echo ok >ok.txt" ]] &&
    [[ "$(cat "$WORK/ok.txt" 2>/dev/null)" == ok ]]; then
    pass "$1: the shell read 'echo ok >ok.txt' exactly"
  else
    fail "$1: the shell read '$(prompt_line)' for 'echo ok >ok.txt'"
  fi
}

# ---- One way: the game, its suspend and win, the demo ----------------------------------------
run_way() {
  local way=$1 delay=$2 quit_key=$3
  if ! start_window "$delay"; then
    fail "$way: no shell in a kitty window"
    cat "$WORK/kitty.log"
    screen
    return
  fi

  # A held key walks.
  type_line '$g'
  if ! wait_for '[[ "$(status_line)" == "坐标:(1,1)" ]]' 30; then
    fail "$way: no first frame; the screen:"
    screen
    stop_window
    return
  fi
  # The open side of the start cell; the cell past the passage there is floor too.
  local key walked
  if [[ "$(cell 4 3)" == " " ]]; then
    key=s walked='[[ "$(status_line)" =~ ^坐标:\(1,([3-9]|[1-9][0-9]+)\)$ ]]'
  else
    key=d walked='[[ "$(status_line)" =~ ^坐标:\(([3-9]|[1-9][0-9]+),1\)$ ]]'
  fi
  xdotool keydown "$key"
  if wait_for "$walked" 10; then
    pass "$way: a held ${key^^} walked to $(status_line)"
  else
    fail "$way: a held ${key^^} left the player at $(status_line)"
  fi
  xdotool keyup "$key"
  # Ctrl+C ends it; its key releases never reach the shell.
  rm -f "$WORK/prompt.txt"
  xdotool key ctrl+c
  if wait_for '[[ -s "$WORK/prompt.txt" ]]' 20 && [[ "$(prompt_status)" == 130 ]]; then
    pass "$way: Ctrl+C ended the game"
  else
    fail "$way: after Ctrl+C the shell has status '$(prompt_status 2>/dev/null)'"
  fi
  next_line_exact "$way, after Ctrl+C"

  # Ctrl+Z, fg, the win.
  type_line '$b 2>goal.txt'
  if wait_for '[[ "$(status_line)" == 坐标* && -s "$WORK/goal.txt" ]]' 30; then
    local goal_key
    goal_key=$(sed -n 's/^goal key: //p' "$WORK/goal.txt" | tr '[:upper:]' '[:lower:]')
    rm -f "$WORK/prompt.txt"
    xdotool key ctrl+z
    if wait_for '[[ -s "$WORK/prompt.txt" ]]' 20 && [[ "$(prompt_status)" == 148 ]]; then
      pass "$way: Ctrl+Z stopped the game"
    else
      fail "$way: after Ctrl+Z the shell has status '$(prompt_status 2>/dev/null)'"
    fi
    type_line "fg"
    # Back on the game's screen: drawn again (or, the line misread, a prompt at once).
    if wait_for '[[ "$(status_line)" == 坐标* || -s "$WORK/prompt.txt" ]]' 20 &&
      [[ ! -e "$WORK/prompt.txt" ]]; then
      pass "$way: fg brought the game back"
      xdotool key "$goal_key"
      # The win text, then the prompt (the shell's record of it may come first).
      if wait_for '[[ -s "$WORK/prompt.txt" ]] && screen | grep -q "你赢了\\$ "' 20 &&
        [[ "$(prompt_status)" == 0 && "$(prompt_line)" == fg ]]; then
        pass "$way: the win after fg"
      else
        fail "$way: no win after fg: status '$(prompt_status 2>/dev/null)'," \
          "line '$(prompt_line 2>/dev/null)'"
      fi
      next_line_exact "$way, after Ctrl+Z, fg and the win"
    else
      fail "$way: the shell read '$(prompt_line)' for fg, status $(prompt_status)"
    fi
  else
    fail "$way: the game beside the goal did not start"
  fi

  # The demo ends on its key.
  type_line '$d'
  if wait_for 'screen | grep -q "Quit"' 30; then
    rm -f "$WORK/prompt.txt"
    xdotool key "$quit_key"
    if wait_for '[[ -s "$WORK/prompt.txt" ]]' 20 && [[ "$(prompt_status)" == 0 ]]; then
      pass "$way: the demo ended on $quit_key"
      next_line_exact "$way, after the demo"
    else
      fail "$way: the demo did not end on $quit_key"
      xdotool key ctrl+c
    fi
  else
    fail "$way: the demo did not start"
  fi
  stop_window
}

run_way "kitty" 0 q
run_way "kitty behind a 300 ms link" 300 Escape

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
