#!/usr/bin/env bash
# The built game in a real terminal: tmux runs it in an 80x27 pane, the test
# reads the screen with capture-pane, moves the player one cell, suspends and
# resumes it with Ctrl+Z / fg, ends it with Ctrl+C and checks the terminal
# settings are as they were before the game. Also: with no terminal at all the
# game says so in one line on stderr and exits non-zero.
#   game_tmux_test.sh PATH_TO_GAME
# Exit 0 pass, 1 fail, 77 skipped (no tmux, outside CI).
set -uo pipefail

GAME=$(realpath "${1:?usage: $0 PATH_TO_GAME}")

if ! command -v tmux >/dev/null 2>&1; then
  if [[ "${CI:-}" == "true" ]]; then
    echo "FAIL: tmux is not installed (scripts/setup.sh installs it)"
    exit 1
  fi
  echo "SKIP: tmux is not installed"
  exit 77
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/game-tmux.XXXXXX")
SOCKET="game-test-$$-$RANDOM"
export LC_ALL=C.UTF-8 LANG=C.UTF-8
TMUX_CMD=(tmux -L "$SOCKET" -f "$WORK/tmux.conf")
unset TMUX

cleanup() {
  "${TMUX_CMD[@]}" kill-server >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT
[[ -n "${KEEP:-}" ]] && trap - EXIT  # KEEP=1: leave the session and files for a look

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

screen() { "${TMUX_CMD[@]}" capture-pane -p -t game; }
screen_line() { screen | sed -n "${1}p"; }
pane() { "${TMUX_CMD[@]}" display -p -t game "$1"; }

# Waits up to $2 seconds (default 10) for the command $1 to succeed.
wait_for() {
  local tries=$((${2:-10} * 10))
  for ((i = 0; i < tries; i++)); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The character at (line, column) of the screen, 1-based.
cell() { screen_line "$1" | cut -c "$2"; }
# same_settings FILE WHEN: the `stty -a` saved in FILE equals the one from before the game.
same_settings() {
  if cmp -s "$WORK/before" "$1"; then
    pass "terminal settings $2 equal those before the game"
  else
    fail "terminal settings differ $2:"
    diff "$WORK/before" "$1"
  fi
}

status_is() {  # status_is "(c,r)": line 27 shows those coordinates
  [[ "$(screen_line 27)" == "坐标:$1"* ]]
}

# ---- The game in tmux ---------------------------------------------------------

cat >"$WORK/tmux.conf" <<'EOF'
set -g status off
set -g remain-on-exit on
EOF

# The pane runs a small job-control shell of its own (perl's POSIX module is
# part of every Debian system): it records "stty -a", runs the game as the
# foreground process group, records how it stopped and the settings while it
# is stopped, waits for the go-ahead, resumes it in the foreground as a
# shell's fg does (on a cleared screen), then records how it ended and the
# settings after it. A real shell would put its own settings back and hide
# what the game left behind.
cat >"$WORK/pane.pl" <<'EOF'
use strict;
use warnings;
use POSIX qw(setpgid tcsetpgrp getpgrp WUNTRACED WIFSTOPPED WSTOPSIG WIFSIGNALED WTERMSIG WEXITSTATUS);
my ($game, $dir) = @ARGV;
chdir $dir or die "chdir: $!";
$SIG{TTOU} = 'IGNORE';
sub note { my ($file, $text) = @_; open(my $f, '>', "$file.tmp") or die; print $f "$text\n"; close $f; rename("$file.tmp", $file); }
sub how { my $st = shift; WIFSTOPPED($st) ? "stopped " . WSTOPSIG($st) : WIFSIGNALED($st) ? "signal " . WTERMSIG($st) : "exit " . WEXITSTATUS($st) }
system("stty -a > before");
my $pid = fork() // die "fork: $!";
if ($pid == 0) {
  setpgid(0, 0);
  tcsetpgrp(0, $$);
  $SIG{TTOU} = 'DEFAULT';
  open(STDERR, '>', 'game.err');
  exec($game) or POSIX::_exit(127);
}
setpgid($pid, $pid);
tcsetpgrp(0, $pid);
waitpid($pid, WUNTRACED);
my $st = ${^CHILD_ERROR_NATIVE};
tcsetpgrp(0, getpgrp());
system("stty -a > suspended");
note('stop', how($st));
if (WIFSTOPPED($st)) {
  select(undef, undef, undef, 0.1) until -e 'go';
  $| = 1;
  print "\e[H\e[2J";
  tcsetpgrp(0, $pid);
  kill('CONT', -$pid);
  note('resumed', 'yes');
  waitpid($pid, 0);
  $st = ${^CHILD_ERROR_NATIVE};
  tcsetpgrp(0, getpgrp());
}
system("stty -a > after");
note('rc', how($st));
sleep 600;
EOF

if ! "${TMUX_CMD[@]}" new-session -d -x 80 -y 27 -s game "perl $WORK/pane.pl '$GAME' '$WORK' 2> '$WORK/pane.err'"; then
  echo "FAIL: tmux could not start a session"
  exit 1
fi

if wait_for 'status_is "(1,1)"'; then
  pass "first frame shown"
else
  fail "no first frame; the screen was:"
  screen
  exit 1
fi
[[ "$(pane '#{pane_width}x#{pane_height}')" == "80x27" ]] || fail "pane is $(pane '#{pane_width}x#{pane_height}'), not 80x27"
[[ "$(pane '#{cursor_flag}')" == "0" ]] && pass "cursor hidden while playing" || fail "cursor visible while playing"

top=$(screen_line 1)
[[ "$top" == "$(printf '+%.0s' {1..52})" ]] && pass "top border" || fail "top border is '$top'"
[[ "$(cell 3 3)" == "y" ]] || fail "player not at line 3, column 3"

# The start cell's open side, read from the first frame.
if [[ "$(cell 4 3)" == " " ]]; then
  key=s want="(1,2)" line=4 col=3
elif [[ "$(cell 3 4)" == " " ]]; then
  key=d want="(2,1)" line=3 col=4
else
  fail "the start cell has no open side below or to the right"
  screen
  exit 1
fi

"${TMUX_CMD[@]}" send-keys -t game "$key"
if wait_for "status_is '$want'" 5; then
  pass "'$key' moved the player to $want"
else
  fail "after '$key' the status line is '$(screen_line 27)'"
fi
[[ "$(cell "$line" "$col")" == "y" ]] || fail "player glyph not at line $line, column $col"
[[ "$(cell 3 3)" == " " ]] || fail "the start cell was not redrawn as floor"
[[ "$(screen_line 26)" == "$top" ]] || fail "bottom border is '$(screen_line 26)'"
for n in 2 13 25; do
  l=$(screen_line "$n")
  [[ "${l:0:1}" == "+" && "${l:51:1}" == "+" && ${#l} -eq 52 ]] || fail "line $n is not a box line: '$l'"
done

# Ctrl+Z: the terminal is put back before the stop.
"${TMUX_CMD[@]}" send-keys -t game C-z
if wait_for '[[ -s "$WORK/stop" ]]' 5; then
  [[ "$(cat "$WORK/stop")" == "stopped $(kill -l TSTP)" ]] && pass "Ctrl+Z stopped the game" ||
    fail "Ctrl+Z: the game did not stop but: $(cat "$WORK/stop")"
  same_settings "$WORK/suspended" "while suspended"
  [[ "$(pane '#{cursor_flag}')" == "1" ]] && pass "cursor shown while suspended" || fail "cursor hidden while suspended"
else
  fail "Ctrl+Z did not stop the game"
fi

# fg: set up again and drawn in full on a cleared screen.
touch "$WORK/go"
wait_for '[[ -s "$WORK/resumed" ]]' 5 || fail "the game was not resumed"
if wait_for "status_is '$want'" 5; then
  pass "frame drawn again after resuming"
else
  fail "no frame after resuming; line 27 is '$(screen_line 27)'"
fi
[[ "$(pane '#{cursor_flag}')" == "0" ]] && pass "cursor hidden again after resuming" || fail "cursor visible after resuming"

# Ctrl+C: the game ends by the interrupt and leaves the terminal as found.
"${TMUX_CMD[@]}" send-keys -t game C-c
if wait_for '[[ -s "$WORK/rc" ]]' 5; then
  [[ "$(cat "$WORK/rc")" == "signal $(kill -l INT)" ]] && pass "Ctrl+C ended the game" ||
    fail "after Ctrl+C the game's end is '$(cat "$WORK/rc")', not the interrupt"
  same_settings "$WORK/after" "after the game"
  [[ "$(pane '#{cursor_flag}')" == "1" ]] && pass "cursor shown after the game" || fail "cursor still hidden after the game"
  [[ "$(pane '#{mouse_any_flag}#{mouse_sgr_flag}')" == "00" ]] || fail "mouse reporting left on"
else
  fail "Ctrl+C did not end the game"
fi
[[ -s "$WORK/game.err" ]] && fail "the game wrote to stderr: $(cat "$WORK/game.err")"

# ---- No terminal ----------------------------------------------------------------

setsid -w "$GAME" </dev/null >"$WORK/out" 2>"$WORK/err"
status=$?
if [[ $status -ne 0 && $(wc -l <"$WORK/err") -eq 1 && ! -s "$WORK/out" ]]; then
  pass "no terminal: exit $status, stderr: $(cat "$WORK/err")"
else
  fail "no terminal: exit $status, stdout $(wc -c <"$WORK/out") bytes, stderr: $(cat "$WORK/err")"
fi

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
