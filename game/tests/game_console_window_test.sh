#!/usr/bin/env bash
# The Windows build as a user runs it: the game in a console window (wine's
# console, on a virtual X display) after a user's own lines and title, keys held
# through the X server, the screen read back with screen_reader.exe. Checks the
# window size (the 27-line frame fits), the first frame (border, walls, the
# player, the status line in Chinese, no escape text, none of the user's lines),
# that a held key walks, that a tap between two polls moves nothing, and that
# Ctrl+C ends the game; that Ctrl+C and the win (the test build that starts
# beside the goal) each leave the user's console as it was: the user's
# lines, no frame, the title back, no key press left in the input buffer for the
# next program, and after the win the win text under the user's lines; the same
# of the toolkit's demo after keys and Ctrl+C; then that `jami selftest` shows
# its Chinese lines in a console on code page 437.
#   game_console_window_test.sh GAME_EXE BESIDE_GOAL_EXE DEMO_EXE SCREEN_READER_EXE JAMI_EXE WORK_DIR
# WORK_DIR keeps a wine prefix of this test's own between runs (made on the
# first run). Exit 0 pass, 1 fail, 77 skipped (no X server or xdotool, outside CI).
set -uo pipefail

GAME=$(realpath "${1:?usage: $0 GAME_EXE BESIDE_GOAL_EXE DEMO_EXE SCREEN_READER_EXE JAMI_EXE WORK_DIR}")
BESIDE_GOAL=$(realpath "${2:?}")
DEMO=$(realpath "${3:?}")
READER=$(realpath "${4:?}")
JAMI=$(realpath "${5:?}")
STATE_DIR=${6:?}
GAME_NAME=$(basename "$GAME")  # the process the screen reader attaches to
# wait_for CONDITION [SECONDS]: waits for a shell command to succeed; skip_or_fail REASON.
# shellcheck source=scripts/test-lib.sh
source "$(dirname "$0")/../../scripts/test-lib.sh"

for tool in Xvfb xdotool wine wineserver; do
  command -v "$tool" >/dev/null 2>&1 || skip_or_fail "$tool is not installed"
done

mkdir -p "$STATE_DIR"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/game-window.XXXXXX")
export WINEPREFIX
WINEPREFIX=$(realpath "$STATE_DIR")/wineprefix
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8 LANG=C.UTF-8
unset WAYLAND_DISPLAY
XVFB_PID=""

cleanup() {
  wineserver -k >/dev/null 2>&1
  if [[ -n "$XVFB_PID" ]]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# ---- The X server ------------------------------------------------------------
# The server takes a free display itself and names it, once it accepts connections. No key
# repeats: a key held until the game has ended would otherwise type on after it, however slowly
# this machine lets the test see that end.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -ardelay 600000 3>"$WORK/display" \
  >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
if ! wait_for '[[ -s "$WORK/display" ]] || ! kill -0 "$XVFB_PID" 2>/dev/null' ||
  [[ ! -s "$WORK/display" ]]; then
  cat "$WORK/xvfb.log"
  skip_or_fail "no X server could be started (Xvfb)"
fi
export DISPLAY=":$(cat "$WORK/display")"

if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  echo "making the wine prefix $WINEPREFIX (once)"
  mkdir -p "$WINEPREFIX"
  wineboot --init >"$WORK/wineboot.log" 2>&1
  wineserver --wait
  [[ -f "$WINEPREFIX/system.reg" ]] || { echo "FAIL: no wine prefix"; cat "$WORK/wineboot.log"; exit 1; }
fi
# One server for the whole test (ended by the clean-up): one that ends a few seconds after its last
# program could be ending just as the next one connects.
wineserver -p </dev/null >/dev/null 2>&1

# ---- The game ------------------------------------------------------------------
SCREEN="$WORK/screen.txt"
read_screen() { wine "$READER" dump "$GAME_NAME" >"$SCREEN" 2>/dev/null; }
# Line $1 (1-based) of the last screen read.
line() { sed -n "${1}p" "$SCREEN"; }
# The character at (line, column) of the last screen read, both 1-based.
cell() { line "$1" | cut -c "$2"; }
# The player's (column, row) from the status line, as "c r".
status() { grep -a -o '坐标:([0-9]*,[0-9]*)' "$SCREEN" | tail -1 | tr -c '0-9\n' ' ' | xargs; }
# The status as the screen shows it once it has stopped changing.
settled_status() {
  local before=""
  local now
  for _ in $(seq 1 20); do
    read_screen
    now=$(status)
    [[ -n "$now" && "$now" == "$before" ]] && { echo "$now"; return; }
    before=$now
    sleep 0.3
  done
  echo "$now"
}

# session REPORT PROGRAM: PROGRAM in a console window after the user's lines and title; the
# user's console as it is after PROGRAM goes to REPORT (see screen_reader_win32.cpp).
session() {
  (cd "$WORK" && exec wine wineconsole "$READER" session "$(winepath -w "$1")" "$2") \
    >>"$WORK/game.log" 2>&1 &
}
# given_back REPORT WAY [WIN_TEXT]: the user's console after the game ended by WAY.
given_back() {
  local report=$1 way=$2 win=${3:-}
  if ! wait_for "[[ -s '$report' ]]"; then
    fail "$way: no report of the console after the game"
    return
  fi
  local user_lines=$'USER-LINE-1\nUSER-LINE-2\nUSER-LINE-3'
  if [[ "$(sed -n 1,3p "$report")" == "$user_lines" ]] && ! grep -q -a -e '坐标' -e '++++' -e 'Esc / q' "$report"; then
    pass "$way: the user's lines are there and nothing of the frame"
  else
    fail "$way: the user's console is not as it was; it shows:"
    cat "$report"
  fi
  if [[ -n "$win" ]]; then
    if [[ "$(sed -n 4p "$report")" == "$win" ]]; then
      pass "$way: $win under the user's lines"
    else
      fail "$way: line 4 is '$(sed -n 4p "$report")', not $win"
    fi
  fi
  if grep -q -x 'title: USER TITLE' "$report"; then
    pass "$way: the title is the user's again"
  else
    fail "$way: $(grep -a '^title: ' "$report")"
  fi
  if grep -q -x 'typed: ' "$report"; then
    pass "$way: no key press left for the next program ($(grep -a '^events: ' "$report"))"
  else
    fail "$way: the next program would read $(grep -a '^typed: ' "$report")"
  fi
}
# frame_up NAME: the whole first frame of the game NAME is on its screen (see frame_shown).
frame_up() {
  wine "$READER" dump "$1" >"$SCREEN" 2>/dev/null && grep -q -a '坐标:' "$SCREEN" &&
    [[ "$(line 1 | cut -c 1-52)" == "$border" && "$(line 26 | cut -c 1-52)" == "$border" ]]
}

session "$WORK/after-ctrl-c.txt" "$GAME"

# The whole first frame: both borders, the player and the status line (a screen read while the
# frame is still being drawn shows only part of it).
border=$(printf '+%.0s' $(seq 1 52))
frame_shown() {
  read_screen && grep -q -a '坐标:(1,1)' "$SCREEN" && [[ "$(cell 3 3)" == y ]] &&
    [[ "$(line 1 | cut -c 1-52)" == "$border" && "$(line 26 | cut -c 1-52)" == "$border" ]]
}
if ! wait_for frame_shown; then
  fail "no whole first frame (borders on lines 1 and 26, the player at 3,3) within 60 s; the screen:"
  cat "$SCREEN"
  exit 1
fi
pass "the first frame: borders on lines 1 and 26, the player at line 3, column 3"
read -r window_cols window_rows buffer_cols buffer_rows <<<"$(wine "$READER" size "$GAME_NAME" | xargs)"
if ((window_rows >= 27 && window_cols >= 80 && buffer_rows >= 27 && buffer_cols >= 80)); then
  pass "the console shows ${window_cols}x${window_rows} cells (buffer ${buffer_cols}x${buffer_rows}): the frame fits"
else
  fail "the console window is ${window_cols:-?}x${window_rows:-?}, buffer ${buffer_cols:-?}x${buffer_rows:-?}: the 27-line frame does not fit"
fi
if [[ "$(line 2 | cut -c 1-52)" =~ ^\+[#\ ]{50}\+$ ]] && grep -q -a '#' "$SCREEN"; then
  pass "map lines are walls and floor between the side borders"
else
  fail "map line 2: '$(line 2)'"
fi
if grep -q -a 'USER-LINE' "$SCREEN"; then
  fail "the user's lines show beside the game's frame"
else
  pass "the game has a screen of its own: none of the user's lines shows"
fi
if [[ "$(line 27)" == "坐标:(1,1)" ]]; then
  pass "the status line shows 坐标:(1,1) in Chinese"
else
  fail "status line: '$(line 27)'"
fi
if grep -q -a -e $'\e' -e '\[38;5' -e '\[0m' "$SCREEN"; then
  fail "escape text is visible:"
  cat "$SCREEN"
else
  pass "no escape text on the screen"
fi

WINDOW=""
wait_for 'WINDOW=$(xdotool search --onlyvisible --class conhost.exe 2>/dev/null | head -1); [[ -n "$WINDOW" ]]'
if [[ -z "$WINDOW" ]]; then
  fail "the console window was not found"
  exit 1
fi
xdotool windowfocus --sync "$WINDOW" >/dev/null 2>&1 || xdotool windowfocus "$WINDOW"

# The start's open direction, and how far the corridor runs that way.
if [[ "$(cell 3 4)" == " " ]]; then
  key=d step_col=1 step_row=0
else
  key=s step_col=0 step_row=1
fi
corridor=0
r=3 c=3
while :; do
  r=$((r + step_row)) c=$((c + step_col))
  [[ "$(cell "$r" "$c")" == " " ]] || break
  corridor=$((corridor + 1))
done
want=$((corridor < 4 ? corridor : 4))

# Held until the player has walked that far (one press, repeated by the game while held).
walked_cells() {
  local c r
  read -r c r <<<"$(status)"
  echo $((((${c:-1}) - 1) * step_col + ((${r:-1}) - 1) * step_row))
}
xdotool keydown "$key"
wait_for 'read_screen; (($(walked_cells) >= want))'
xdotool keyup "$key"
read -r col row <<<"$(settled_status)"
walked=$(walked_cells)
if ((walked >= want && want > 0)); then
  pass "holding $key walked $walked cells (the corridor has $corridor)"
else
  fail "holding $key for 60 s walked $walked cells, wanted at least $want; status $col,$row"
fi
if [[ "$(cell $((3 + row - 1)) $((3 + col - 1)))" == y ]]; then
  pass "the frame shows the player where the status says"
else
  fail "no y at the status position; the screen:"
  cat "$SCREEN"
fi

# A tap released before the next poll, back the way the player came (open for
# several cells): the game sees only keys held at a poll, so it moves nothing.
# Press and release are sent with no delay between them (xdotool waits 12 ms
# after each key unless told not to), yet on a loaded machine a poll may still
# fall between them; a game that reacts to taps moves on every try, so one
# still try out of three shows the rule.
back=$([[ $key == d ]] && echo a || echo w)
moves=()
tapped=no
for _ in 1 2 3; do
  before=$(settled_status)
  xdotool keydown --delay 0 "$back" keyup --delay 0 "$back"
  sleep 0.3
  after=$(settled_status)
  if [[ "$after" == "$before" ]]; then
    tapped=yes
    break
  fi
  moves+=("$before -> $after")
done
if [[ $tapped == yes ]]; then
  pass "a tap of $back between polls moved nothing${moves:+ (after ${#moves[@]} unlucky tries)}"
else
  fail "every tap of $back moved the player: ${moves[*]}"
fi

xdotool key --window "$WINDOW" ctrl+c >/dev/null 2>&1
if wait_for '! wine "$READER" alive "$GAME_NAME"'; then
  pass "Ctrl+C ended the game"
else
  fail "the game still runs 60 s after Ctrl+C"
fi
given_back "$WORK/after-ctrl-c.txt" "Ctrl+C"

# A focused console window of the game NAME, in $WINDOW.
focus_window() {
  WINDOW=""
  wait_for 'WINDOW=$(xdotool search --onlyvisible --class conhost.exe 2>/dev/null | head -1); [[ -n "$WINDOW" ]]'
  [[ -n "$WINDOW" ]] && { xdotool windowfocus --sync "$WINDOW" >/dev/null 2>&1 || xdotool windowfocus "$WINDOW"; }
}

# ---- The win -----------------------------------------------------------------------
# The test build starts one step from the goal and names that step's key on standard error:
# the key held until the game has ended wins.
BESIDE_NAME=$(basename "$BESIDE_GOAL")
session "$WORK/after-win.txt" "$BESIDE_GOAL"
if wait_for 'frame_up "$BESIDE_NAME"' && focus_window; then
  goal_key=$(sed -n 's/^goal key: //p' "$WORK/after-win.txt.err" | tr -d '\r' | tr 'A-Z' 'a-z')
  xdotool keydown "$goal_key"
  wait_for '! wine "$READER" alive "$BESIDE_NAME"'
  xdotool keyup "$goal_key"
  given_back "$WORK/after-win.txt" "the win" "你赢了"
  if grep -q -x 'exit: 0' "$WORK/after-win.txt"; then
    pass "the win: exit status 0"
  else
    fail "the win: $(grep -a '^exit: ' "$WORK/after-win.txt")"
  fi
else
  fail "the win: the game did not start"
fi

# ---- The toolkit's demo -----------------------------------------------------------
# Drawn on a screen of its own (its hint line shows), keys typed, then Ctrl+C.
DEMO_NAME=$(basename "$DEMO")
session "$WORK/after-demo.txt" "$DEMO"
if wait_for 'wine "$READER" dump "$DEMO_NAME" >"$SCREEN" 2>/dev/null && grep -q -a "Esc / q" "$SCREEN"' &&
  focus_window; then
  if grep -q -a 'USER-LINE' "$SCREEN"; then
    fail "the demo: the user's lines show beside its screen"
  else
    pass "the demo has a screen of its own"
  fi
  xdotool type --delay 20 "abc" >/dev/null 2>&1
  xdotool key --window "$WINDOW" ctrl+c >/dev/null 2>&1
  given_back "$WORK/after-demo.txt" "the demo after Ctrl+C"
else
  fail "the demo did not start; its screen:"
  cat "$SCREEN"
fi

# ---- The cipher's self-test on code page 437 -----------------------------------
SELFTEST="$WORK/selftest.txt"
(cd "$WORK" && wine wineconsole "$READER" run 437 "$(winepath -w "$SELFTEST")" "$JAMI" selftest) \
  >"$WORK/selftest.log" 2>&1
wait_for '[[ -s "$SELFTEST" ]]'
if grep -q -a '=== 测试加密解密功能 ===' "$SELFTEST" && grep -q -a '测试1 - 基本字符串: 通过' "$SELFTEST"; then
  pass "jami selftest shows its Chinese lines on code page 437"
else
  fail "jami selftest on code page 437 shows:"
  cat "$SELFTEST"
fi

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
