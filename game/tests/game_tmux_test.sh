#!/usr/bin/env bash
# The built game in a real terminal: tmux runs it in an 80x27 pane that shows a
# shell's old output, the test reads the screen with capture-pane, moves the
# player one cell, suspends and resumes it with Ctrl+Z / fg, ends it with
# Ctrl+C and checks the terminal settings are as they were before the game.
# The game draws on a screen of its own: no old text shows around its frame,
# and the user's screen (the old text) is back while it is suspended and after
# every way out; a won game leaves its text in view there (the test build that
# starts one step from the goal). The window title as the shell left it is
# back while suspended and after every way out, and a window of 80x27 or more
# is never asked to change size (tmux's pane output, logged with pipe-pane,
# holds no resize request), while a smaller one is asked to grow and asked
# back at the end. Then a table of signals, each
# sent to a game of its own, must leave the terminal as found too; a cursor
# hidden before the game stays hidden (behind scripts/mode_answering_pty.py,
# which answers the mode requests tmux leaves unanswered); and a game whose
# terminal closes must end, with SIGHUP ignored as well. Also: with
# its output in a file or a pipe, or with no terminal at all, the game says so
# in one line on stderr and exits non-zero; --help and --version print and
# exit 0 there, and a wrong argument exits 2 with the usage.
#   game_tmux_test.sh PATH_TO_GAME PATH_TO_GAME_BESIDE_GOAL
# Exit 0 pass, 1 fail, 77 skipped (no tmux, outside CI).
set -uo pipefail

GAME=$(realpath "${1:?usage: $0 PATH_TO_GAME PATH_TO_GAME_BESIDE_GOAL}")
GAME_BESIDE_GOAL=$(realpath "${2:?usage: $0 PATH_TO_GAME PATH_TO_GAME_BESIDE_GOAL}")
# wait_for CONDITION: waits (generously) for a shell command to succeed.
# shellcheck source=scripts/test-lib.sh
source "$(dirname "$0")/../../scripts/test-lib.sh"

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
  # A pane whose terminal was closed under it got no SIGHUP for its last process.
  local f
  for f in "$WORK"/*/last.pid; do
    [[ -s $f ]] && kill "$(cat "$f")" 2>/dev/null
  done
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

# The old output every pane shows before the game: 40 lines wider than the
# frame, so that any of it left on the game's screen shows beside the frame.
old_output() {
  local i
  for ((i = 1; i <= 40; i++)); do printf 'OLD-LINE-%02d-%s\n' "$i" "$(printf 'x%.0s' {1..60})"; done
}
old_output >"$WORK/old-output"
# users_screen TEXT: the pane (default: game) shows the user's screen: the last old lines, and
# no frame.
users_screen() {
  local shown
  shown=$("${TMUX_CMD[@]}" capture-pane -p -t "${1:-game}")
  [[ "$shown" == *OLD-LINE-40-xxx* && "$shown" != *坐标* && "$shown" != *++++++++* ]]
}
# no_old_text PANE: nothing of the old output shows on the game's screen (beside the frame, only
# the tails of old lines would).
no_old_text() { ! "${TMUX_CMD[@]}" capture-pane -p -t "${1:-game}" | grep -q 'OLD-LINE\|xxxxx'; }

# ---- The game in tmux ---------------------------------------------------------

cat >"$WORK/tmux.conf" <<'EOF'
set -g status off
set -g remain-on-exit on
EOF

# The pane runs a small job-control shell of its own (perl's POSIX module is
# part of every Debian system): it records "stty -a", runs the game as the
# foreground process group, records how it stopped and the settings while it
# is stopped, waits for the go-ahead, resumes it in the foreground as a
# shell's fg does (writing a line of its own first), then records how it ended
# and the settings after it. A real shell would put its own settings back and
# hide what the game left behind.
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
$| = 1;
print "\e]2;USER-TITLE\a";
system("cat old-output");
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
  print "SHELL-FG\n";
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
[[ "$(pane '#{pane_title}')" == 霁川* ]] && pass "the game's title while playing" ||
  fail "the title while playing is '$(pane '#{pane_title}')'"
if no_old_text; then
  pass "no old text around the first frame"
else
  fail "old text shows around the first frame:"
  screen
fi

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
if wait_for "status_is '$want'"; then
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
if wait_for '[[ -s "$WORK/stop" ]]'; then
  [[ "$(cat "$WORK/stop")" == "stopped $(kill -l TSTP)" ]] && pass "Ctrl+Z stopped the game" ||
    fail "Ctrl+Z: the game did not stop but: $(cat "$WORK/stop")"
  same_settings "$WORK/suspended" "while suspended"
  [[ "$(pane '#{cursor_flag}')" == "1" ]] && pass "cursor shown while suspended" || fail "cursor hidden while suspended"
  [[ "$(pane '#{pane_title}')" == USER-TITLE ]] && pass "the user's title while suspended" ||
    fail "the title while suspended is '$(pane '#{pane_title}')'"
  if wait_for users_screen; then
    pass "the user's screen is back while suspended"
  else
    fail "not the user's screen while suspended:"
    screen
  fi
else
  fail "Ctrl+Z did not stop the game"
fi

# fg: set up again and drawn in full on a cleared screen.
touch "$WORK/go"
wait_for '[[ -s "$WORK/resumed" ]]' || fail "the game was not resumed"
if wait_for "status_is '$want'"; then
  pass "frame drawn again after resuming"
else
  fail "no frame after resuming; line 27 is '$(screen_line 27)'"
fi
no_old_text && ! screen | grep -q SHELL-FG || fail "the user's screen shows around the frame after resuming"

[[ "$(pane '#{cursor_flag}')" == "0" ]] && pass "cursor hidden again after resuming" || fail "cursor visible after resuming"
[[ "$(pane '#{pane_title}')" == 霁川* ]] || fail "the title after resuming is '$(pane '#{pane_title}')'"

# Ctrl+C: the game ends by the interrupt and leaves the terminal as found.
"${TMUX_CMD[@]}" send-keys -t game C-c
if wait_for '[[ -s "$WORK/rc" ]]'; then
  [[ "$(cat "$WORK/rc")" == "signal $(kill -l INT)" ]] && pass "Ctrl+C ended the game" ||
    fail "after Ctrl+C the game's end is '$(cat "$WORK/rc")', not the interrupt"
  same_settings "$WORK/after" "after the game"
  [[ "$(pane '#{cursor_flag}')" == "1" ]] && pass "cursor shown after the game" || fail "cursor still hidden after the game"
  [[ "$(pane '#{mouse_any_flag}#{mouse_sgr_flag}')" == "00" ]] || fail "mouse reporting left on"
  wait_for "[[ \"\$(pane '#{pane_title}')\" == USER-TITLE ]]" && pass "the user's title back after Ctrl+C" ||
    fail "the title after Ctrl+C is '$(pane '#{pane_title}')'"
  if wait_for users_screen && screen | grep -q SHELL-FG; then
    pass "the user's screen is back after Ctrl+C"
  else
    fail "not the user's screen after Ctrl+C:"
    screen
  fi
else
  fail "Ctrl+C did not end the game"
fi
[[ -s "$WORK/game.err" ]] && fail "the game wrote to stderr: $(cat "$WORK/game.err")"

# ---- Signals -------------------------------------------------------------------
# Every signal whose default action ends the process, sent to the running game
# in a pane of its own: the game ends by that very signal (the shell sees
# 128 + its number), the settings (stty -g) are those from before the game and
# the cursor shows again. No interactive shell runs in between to repair
# anything. A signal ignored when the game starts stays ignored.

# sig.sh GAME DIR [SIGNAL...]: runs the game in DIR with the SIGNALs ignored,
# recording its pid, its exit status and the settings before and after.
cat >"$WORK/sig.sh" <<'EOF'
game=$1
cd "$2" || exit 1
shift 2
ulimit -c 0
# A sanitizer build would catch these faults itself; leave them to the game.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0:handle_sigbus=0:handle_sigfpe=0"
for s in "$@"; do trap '' "$s"; done
printf '\033]2;USER-TITLE\007'
cat ../old-output
stty -g >before
sh -c 'echo $$ >pid.tmp && mv pid.tmp pid && exec "$0" 2>game.err' "$game"
status=$?
stty -g >after
echo $status >rc.tmp && mv rc.tmp rc
# The pane's last process ends with its session, whatever the game was started with, or with
# the test (a terminal closed under it sends it no SIGHUP).
for s in "$@"; do trap - "$s"; done
echo $$ >last.pid
exec sleep 600
EOF

pane_of() { "${TMUX_CMD[@]}" display -p -t "$1" "$2"; }
line_of() { "${TMUX_CMD[@]}" capture-pane -p -t "$1" | sed -n "${2}p"; }

# start_pane NAME [IGNORED...]: a fresh 80x27 session running the game, with
# its files in $WORK/NAME; waits for the first frame.
start_pane() {
  local name=$1
  shift
  mkdir -p "$WORK/$name"
  "${TMUX_CMD[@]}" new-session -d -x 80 -y 27 -s "$name" \
    sh "$WORK/sig.sh" "$GAME" "$WORK/$name" "$@" || return 1
  wait_for "[[ -s '$WORK/$name/pid' && \"\$(line_of '$name' 27)\" == '坐标:(1,1)'* ]]"
}

# ended_as NAME STATUS WHAT: the game in NAME ended with STATUS and left the
# terminal as found.
ended_as() {
  local name=$1 want=$2 what=$3 dir="$WORK/$1"
  if ! wait_for "[[ -s '$dir/rc' ]]"; then
    fail "$what: the game did not end"
    return
  fi
  local problems=""
  [[ "$(cat "$dir/rc")" == "$want" ]] || problems+=" exit status $(cat "$dir/rc"), not $want;"
  cmp -s "$dir/before" "$dir/after" ||
    problems+=" settings $(cat "$dir/before") became $(cat "$dir/after");"
  # tmux may still be reading the game's last output.
  wait_for "[[ \"\$(pane_of '$name' '#{cursor_flag}')\" == 1 ]]" || problems+=" cursor hidden;"
  wait_for "[[ \"\$(pane_of '$name' '#{mouse_any_flag}#{mouse_sgr_flag}')\" == 00 ]]" ||
    problems+=" mouse reporting on;"
  wait_for "users_screen '$name'" || problems+=" the user's screen is not back;"
  wait_for "[[ \"\$(pane_of '$name' '#{pane_title}')\" == USER-TITLE ]]" ||
    problems+=" title '$(pane_of "$name" '#{pane_title}')', not the user's;"
  [[ -s "$dir/game.err" ]] && problems+=" stderr: $(cat "$dir/game.err");"
  if [[ -z "$problems" ]]; then
    pass "$what: ended with status $want, terminal as found"
  else
    fail "$what:$problems"
  fi
  "${TMUX_CMD[@]}" kill-session -t "$name"
}

for sig in PIPE USR1 USR2 ALRM VTALRM PROF XCPU XFSZ SYS TRAP SEGV BUS FPE ILL ABRT TERM HUP QUIT; do
  name="sig-$sig"
  if ! start_pane "$name"; then
    fail "SIG$sig: the game did not start"
    continue
  fi
  [[ "$(pane_of "$name" '#{cursor_flag}')" == 0 ]] || fail "SIG$sig: cursor visible while playing"
  kill -s "$sig" "$(cat "$WORK/$name/pid")"
  ended_as "$name" $((128 + $(kill -l "$sig"))) "SIG$sig"
done

# Ignored on purpose: the game plays on through them.
if start_pane sig-ignored USR1 PIPE; then
  pid=$(cat "$WORK/sig-ignored/pid")
  kill -s USR1 "$pid"
  kill -s PIPE "$pid"
  # And a keyboard protocol reply nobody asked for (tmux has no such protocol):
  # keys must still count after it.
  "${TMUX_CMD[@]}" send-keys -t sig-ignored -H 1b 5b 3f 30 75
  "${TMUX_CMD[@]}" send-keys -t sig-ignored "$key"
  if wait_for "[[ \"\$(line_of sig-ignored 27)\" == '坐标:$want'* ]]"; then
    pass "ignored SIGUSR1 and SIGPIPE, a stray protocol reply: the game plays on"
  else
    fail "ignored SIGUSR1 and SIGPIPE, a stray protocol reply: the game no longer plays"
  fi
  kill -s TERM "$pid"
  ended_as sig-ignored $((128 + $(kill -l TERM))) "SIGTERM after ignored signals"
else
  fail "the game with ignored signals did not start"
fi

# ---- The win --------------------------------------------------------------------------
# The test build starts one step from the goal: that step wins. The user's
# screen comes back with the win text written on it, and the game exits 0.
mkdir -p "$WORK/win"
"${TMUX_CMD[@]}" new-session -d -x 80 -y 27 -s win \
  sh "$WORK/sig.sh" "$GAME_BESIDE_GOAL" "$WORK/win" || fail "the win: tmux could not start the game"
if wait_for "[[ -s '$WORK/win/game.err' && \"\$(line_of win 27)\" == '坐标:'* ]]"; then
  no_old_text win || fail "the win: old text shows around the first frame"
  goal_key=$(sed -n 's/^goal key: //p' "$WORK/win/game.err" | tr 'A-Z' 'a-z')
  "${TMUX_CMD[@]}" send-keys -t win "$goal_key"
  if wait_for "[[ -s '$WORK/win/rc' ]]"; then
    shown=$("${TMUX_CMD[@]}" capture-pane -p -t win)
    if [[ "$(cat "$WORK/win/rc")" == 0 && "$shown" == *OLD-LINE-40-xxx*你赢了* && "$shown" != *坐标* ]] &&
      cmp -s "$WORK/win/before" "$WORK/win/after" &&
      wait_for "[[ \"\$(pane_of win '#{pane_title}')\" == USER-TITLE ]]"; then
      pass "the win: exit 0, the user's screen and title back with 你赢了 on it"
    else
      fail "the win: exit $(cat "$WORK/win/rc"), the screen after it:"
      echo "$shown"
    fi
  else
    fail "the win: '$goal_key' did not end the game"
  fi
else
  fail "the win: the game did not start"
fi

# ---- The window's size -----------------------------------------------------------------
# tmux does not resize a pane on request, so the requests are read from the pane's output, which
# pipe-pane logs from before the game starts: none in a pane of 80x27 or more; in a smaller one
# the request to grow, and at the end (SIGTERM, at the size notice) the size found asked back.
for size in 80x27 100x30 70x20; do
  name="size-$size" dir="$WORK/size-$size"
  mkdir -p "$dir"
  "${TMUX_CMD[@]}" new-session -d -x "${size%x*}" -y "${size#*x}" -s "$name" \
    sh -c 'cd "$1" && until [ -e start ]; do sleep 0.05; done
           sh -c "echo \$\$ >pid.tmp && mv pid.tmp pid && exec \"\$0\" 2>game.err" "$0"
           echo $? >rc.tmp; mv rc.tmp rc; exec sleep 600' "$GAME" "$dir"
  "${TMUX_CMD[@]}" pipe-pane -o -t "$name" "cat >'$dir/bytes'"
  touch "$dir/start"
  if [[ $size == 70x20 ]]; then
    ready="capture-pane -p -t '$name' | grep -q 'Terminal too small'"
  else
    ready="capture-pane -p -t '$name' | grep -q '坐标:(1,1)'"
  fi
  if ! wait_for "\"\${TMUX_CMD[@]}\" $ready"; then
    fail "window $size: the game did not start"
    continue
  fi
  kill -s TERM "$(cat "$dir/pid")"
  wait_for "[[ -s '$dir/rc' ]]" || fail "window $size: SIGTERM did not end the game"
  "${TMUX_CMD[@]}" pipe-pane -t "$name"
  requests=$(grep -ao $'\e\\[8;[0-9;]*t' "$dir/bytes" | tr -d '\033' | tr '\n' ' ')
  case $size in
    70x20) want="[8;27;80t [8;20;70t " ;;
    *) want="" ;;
  esac
  if [[ "$requests" == "$want" ]]; then
    pass "window $size: size requests '${requests}'"
  else
    fail "window $size: size requests '${requests}', not '${want}'"
  fi
  "${TMUX_CMD[@]}" kill-session -t "$name"
done

# ---- Modes as found ------------------------------------------------------------------
# A cursor hidden before the game is hidden after it. tmux does not answer mode
# requests, so a small relay runs the game on a terminal of its own and answers
# them from tmux's record of the pane's modes.
if command -v python3 >/dev/null 2>&1; then
  relay=$(cd "$(dirname "$0")/../../scripts" && pwd)/mode_answering_pty.py
  mkdir -p "$WORK/asfound"
  "${TMUX_CMD[@]}" new-session -d -x 80 -y 27 -s asfound \
    sh -c 'cd "$3" && printf "\033[?25l" && python3 "$1" "$2" asfound "$0"
           echo $? >rc.tmp; mv rc.tmp rc; exec sleep 600' "$GAME" "$relay" "$SOCKET" "$WORK/asfound"
  if wait_for "[[ \"\$(line_of asfound 27)\" == '坐标:(1,1)'* ]]"; then
    "${TMUX_CMD[@]}" send-keys -t asfound C-c
    if wait_for "[[ -s '$WORK/asfound/rc' ]]"; then
      [[ "$(cat "$WORK/asfound/rc")" == $((128 + $(kill -l INT))) ]] ||
        fail "behind the relay Ctrl+C ended the game with status $(cat "$WORK/asfound/rc")"
      if [[ "$(pane_of asfound '#{cursor_flag}')" == 0 ]]; then
        pass "a cursor hidden before the game is hidden after it"
      else
        fail "a cursor hidden before the game is shown after it"
      fi
    else
      fail "behind the relay Ctrl+C did not end the game"
    fi
  else
    fail "the game behind the relay did not start"
  fi
elif [[ "${CI:-}" == "true" ]]; then
  fail "python3 is not installed (scripts/setup.sh installs it)"
else
  echo "modes as found: not checked, python3 is not installed"
fi

# ---- The terminal closes ----------------------------------------------------------
# The window closes under the game (the pane goes, its terminal hangs up): the
# game ends, also when it was started with SIGHUP ignored (`trap '' HUP`),
# where it reads end of file from then on; it then exits with 128 + SIGHUP.

# gone PID: the process has ended (a zombie has ended too).
gone() { [[ ! -e "/proc/$1" ]] || [[ "$(sed 's/.*) //' "/proc/$1/stat" | cut -c1)" == Z ]]; }

for ignored in "" HUP; do
  name="closed${ignored:+-ignored}"
  what="terminal closed${ignored:+ with SIGHUP ignored}"
  # shellcheck disable=SC2086
  if ! start_pane "$name" $ignored; then
    fail "$what: the game did not start"
    continue
  fi
  pid=$(cat "$WORK/$name/pid")
  "${TMUX_CMD[@]}" kill-session -t "$name"
  if ! wait_for "gone $pid"; then
    fail "$what: the game still runs"
    kill -s KILL "$pid"
    continue
  fi
  if [[ -n $ignored ]]; then
    if wait_for "[[ -s '$WORK/$name/rc' ]]" && [[ "$(cat "$WORK/$name/rc")" == $((128 + $(kill -l HUP))) ]]; then
      pass "$what: the game ended with status $(cat "$WORK/$name/rc")"
    else
      fail "$what: the game ended with status '$(cat "$WORK/$name/rc" 2>/dev/null)'"
    fi
  else
    pass "$what: the game ended"
  fi
done

# ---- Standard output not a terminal --------------------------------------------
# In a terminal, but with the frames going to a file or a pipe: one line on
# stderr, exit 1, nothing in the output and the terminal untouched.
for how in file pipe; do
  dir="$WORK/out-$how"
  mkdir -p "$dir"
  if [[ $how == file ]]; then
    run='"$0" >out 2>err; echo $? >rc.tmp'
  else
    run='{ "$0" 2>err; echo $? >rc.tmp; } | cat >out'
  fi
  "${TMUX_CMD[@]}" new-session -d -x 80 -y 27 -s "out-$how" \
    "cd '$dir' && stty -g >before && sh -c '$run; stty -g >after; mv rc.tmp rc; exec sleep 600' '$GAME'"
  if wait_for "[[ -s '$dir/rc' ]]"; then
    if [[ "$(cat "$dir/rc")" == 1 && $(wc -l <"$dir/err") -eq 1 && ! -s "$dir/out" ]] &&
      cmp -s "$dir/before" "$dir/after" && [[ "$(pane_of "out-$how" '#{cursor_flag}')" == 1 ]]; then
      pass "output to a $how: exit 1, stderr: $(cat "$dir/err")"
    else
      fail "output to a $how: exit $(cat "$dir/rc"), $(wc -c <"$dir/out") bytes out," \
        "stderr: $(cat "$dir/err")"
    fi
  else
    fail "output to a $how: the game did not end"
  fi
done

# ---- Standard output another terminal --------------------------------------------
# `jichuan > /dev/pts/N` of another window: keys and the size would come from
# one terminal and the frames go to the other. One line on stderr, exit 1,
# nothing on the other terminal and the game's own terminal untouched.
"${TMUX_CMD[@]}" new-session -d -x 80 -y 27 -s other "exec sleep 600"
other_tty=$(pane_of other '#{pane_tty}')
mkdir -p "$WORK/out-tty"
"${TMUX_CMD[@]}" new-session -d -x 80 -y 27 -s out-tty \
  "cd '$WORK/out-tty' && stty -g >before && sh -c '\"\$0\" >\"\$1\" 2>err; echo \$? >rc.tmp; stty -g >after; mv rc.tmp rc; exec sleep 600' '$GAME' '$other_tty'"
if wait_for "[[ -s '$WORK/out-tty/rc' ]]"; then
  dir="$WORK/out-tty"
  if [[ "$(cat "$dir/rc")" == 1 && $(wc -l <"$dir/err") -eq 1 ]] && cmp -s "$dir/before" "$dir/after" &&
    [[ -z "$("${TMUX_CMD[@]}" capture-pane -p -t other | tr -d ' \n')" ]] &&
    [[ "$(pane_of other '#{cursor_flag}#{alternate_on}')" == 10 ]]; then
    pass "output to another terminal: exit 1, stderr: $(cat "$dir/err")"
  else
    fail "output to another terminal: exit $(cat "$dir/rc"), stderr: $(cat "$dir/err"), the other shows:"
    "${TMUX_CMD[@]}" capture-pane -p -t other | head -5
  fi
else
  fail "output to another terminal: the game did not end"
  "${TMUX_CMD[@]}" kill-session -t out-tty
fi

# ---- No terminal ----------------------------------------------------------------

setsid -w "$GAME" </dev/null >"$WORK/out" 2>"$WORK/err"
status=$?
if [[ $status -ne 0 && $(wc -l <"$WORK/err") -eq 1 && ! -s "$WORK/out" ]]; then
  pass "no terminal: exit $status, stderr: $(cat "$WORK/err")"
else
  fail "no terminal: exit $status, stdout $(wc -c <"$WORK/out") bytes, stderr: $(cat "$WORK/err")"
fi

# ---- Help, version and wrong usage ------------------------------------------------
# They need no terminal: run with none, output to a file or a pipe.
setsid -w "$GAME" --help </dev/null 2>"$WORK/err" | cat >"$WORK/out"
status=${PIPESTATUS[0]}
if [[ $status -eq 0 && ! -s "$WORK/err" ]] && head -1 "$WORK/out" | grep -q '^jichuan ' &&
  grep -q -- '--version' "$WORK/out"; then
  pass "--help into a pipe: exit 0, $(wc -l <"$WORK/out") lines"
else
  fail "--help into a pipe: exit $status, stdout: $(head -3 "$WORK/out"), stderr: $(cat "$WORK/err")"
fi
setsid -w "$GAME" --version </dev/null >"$WORK/out" 2>"$WORK/err"
status=$?
if [[ $status -eq 0 && ! -s "$WORK/err" && "$(cat "$WORK/out")" =~ ^jichuan\ [0-9]+\.[0-9]+ ]]; then
  pass "--version into a file: $(cat "$WORK/out")"
else
  fail "--version into a file: exit $status, stdout: $(cat "$WORK/out"), stderr: $(cat "$WORK/err")"
fi
for args in "--bogus" "-x" "extra" "--help extra" "--version --help"; do
  # shellcheck disable=SC2086
  setsid -w "$GAME" $args </dev/null >"$WORK/out" 2>"$WORK/err"
  status=$?
  if [[ $status -eq 2 && ! -s "$WORK/out" ]] && grep -q '^Usage: jichuan' "$WORK/err"; then
    pass "'$args': exit 2, $(head -1 "$WORK/err")"
  else
    fail "'$args': exit $status, stdout $(wc -c <"$WORK/out") bytes, stderr: $(cat "$WORK/err")"
  fi
done

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
