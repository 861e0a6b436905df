#!/bin/sh
# Drives gongjv-demo in a detached tmux session: moves the pointer onto a
# label with SGR mouse reports, checks that the label is highlighted, clicks
# it and checks that the click is reported, as is an instant click (press and
# release in one read); then saves a note and quits.
# While nothing changes (after the first frame, with the button held) the
# demo writes nothing. Modes set before it (cursor, mouse) are set after it.
# It draws on a screen of its own: a shell's old output does not show while
# it runs and is back after it. Without a terminal, or with its output in a
# file or another terminal, the demo must refuse to run: one line on stderr,
# exit 1. --help, -h and --version print and exit 0; a wrong option exits 2.
#
# Usage: demo_tmux_test.sh path/to/gongjv-demo
# Exit 0 pass, 1 fail, 77 skipped (tmux missing; a failure when CI=true).
set -u
demo=$1
# wait_for CONDITION: waits (generously) for a shell command to succeed.
# shellcheck source=scripts/test-lib.sh
. "$(dirname "$0")/../../scripts/test-lib.sh"

if ! command -v tmux >/dev/null 2>&1; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL: tmux is not installed"
    exit 1
  fi
  echo "SKIP: tmux is not installed"
  exit 77
fi

work=$(mktemp -d)
sock="gongjv-demo-test-$$"
t() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
  t kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

fail() {
  echo "FAIL: $*"
  echo "---- screen ----"
  t capture-pane -t demo -p 2>/dev/null
  echo "---- screen with attributes ----"
  t capture-pane -t demo -e -p 2>/dev/null | sed -n "${row:-1}p" | od -c | head -20
  exit 1
}

# The text is on the screen.
on_screen() { t capture-pane -t demo -p | grep -F -q -- "$1"; }

# Sends an SGR mouse report "ESC [ < button ; col ; row final" as raw bytes.
mouse() {
  hex=$(printf '\033[<%s;%s;%s%s' "$1" "$2" "$3" "$4" | od -An -tx1)
  # shellcheck disable=SC2086
  t send-keys -t demo -H $hex
}

# The screen line (with attributes) that holds the label, cut just before it.
attrs_before() {
  line=$(t capture-pane -t demo -e -p | sed -n "${row}p")
  printf '%s' "${line%%"$1"*}" | tail -c 24
}
# The label is highlighted: black text on bright cyan (SGR 30 and 106); normal: bright cyan text.
highlighted() { case $(attrs_before "$1") in *106m* | *106\;*) true ;; *) false ;; esac; }

# The shell around the demo records its exit status in a file, and the
# demo's process id (an inner shell writes its own and becomes the demo).
# A shell's old output on the screen first.
i=1
while [ $i -le 30 ]; do
  echo "OLD-LINE-$i-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
  i=$((i + 1))
done >"$work/old-output"
t new-session -d -x 80 -y 24 -s demo -c "$work" -e LANG=C.UTF-8 \
  sh -c 'cat old-output; sh -c "echo \$\$ >demo.pid; exec \"\$0\" notes" "$0"; echo $? > exit-status; sleep 600' \
  "$demo" || fail "tmux could not start the demo"

wait_for 'on_screen Hello' || fail "the demo screen did not appear"
wait_for 'on_screen "window: 24x80"' || fail "no status line"
on_screen OLD-LINE && fail "the shell's old output shows on the demo's screen"
echo "no old output on the demo's screen"

# io_field NAME: a counter of the demo's /proc/PID/io (bytes written, read calls).
io_field() { sed -n "s/^$1: //p" "/proc/$(cat "$work/demo.pid")/io"; }
# Idle: while nothing changes the demo writes nothing. Its passes are counted
# by its read calls on the terminal (several per pass): after 300 of them
# (about a second) the bytes it has written must be the same.
idle_check() {
  if [ ! -r "/proc/$(cat "$work/demo.pid")/io" ]; then
    echo "idle output not checked $1: no /proc/PID/io here"
    return
  fi
  written=$(io_field wchar)
  reads=$(($(io_field syscr) + 300))
  wait_for '[ "$(io_field syscr)" -ge "$reads" ]' || fail "the demo stopped reading its terminal $1"
  now=$(io_field wchar)
  [ "$now" = "$written" ] || fail "the demo wrote $((now - written)) bytes while idle $1"
  echo "idle $1: no output"
}
idle_check "after the first frame"
flags() { t display-message -t demo -p 'any=#{mouse_any_flag} sgr=#{mouse_sgr_flag} cursor=#{cursor_flag}'; }
wait_for '[ "$(flags)" = "any=1 sgr=1 cursor=0" ]' || fail "mouse reporting is not on, or the cursor shows: $(flags)"

# Where is the label "Hello"? (1-based row and column)
row=$(t capture-pane -t demo -p | grep -n -F "Hello" | head -1 | cut -d: -f1)
line=$(t capture-pane -t demo -p | sed -n "${row}p")
prefix=${line%%Hello*}
col=$((${#prefix} + 1))
echo "label Hello at row $row, column $col"

highlighted Hello && fail "the label is highlighted before the pointer is on it: $(attrs_before Hello)"

mouse 35 "$((col + 2))" "$row" M  # motion, no button
wait_for 'highlighted Hello' || fail "the label under the pointer is not highlighted: $(attrs_before Hello)"
echo "highlighted under the pointer"
wait_for "on_screen 'pointer: $row,$((col + 2)) '" || fail "the pointer cell is not reported as $row,$((col + 2))"

mouse 0 "$((col + 2))" "$row" M  # left press
wait_for "on_screen 'clicked: Hello'" || fail "the click was not reported"
idle_check "with the button held"
mouse 0 "$((col + 2))" "$row" m  # release
echo "click reported"

# Off the label again: the highlight goes.
mouse 35 1 1 M
wait_for '! highlighted Hello' || fail "the highlight stayed after the pointer left"

# An instant click (the press and the release in one write, as `xdotool click` gives) on the
# bracketed label counts once.
row=$(t capture-pane -t demo -p | grep -n -F "Colour" | head -1 | cut -d: -f1)
line=$(t capture-pane -t demo -p | sed -n "${row}p")
prefix=${line%%Colour*}
col=$((${#prefix} + 1))
mouse 35 "$col" "$row" M
wait_for "on_screen 'pointer: $row,$col '" || fail "the pointer did not reach the label Colour"
hex=$(printf '\033[<0;%s;%sM\033[<0;%s;%sm' "$col" "$row" "$col" "$row" | od -An -tx1)
# shellcheck disable=SC2086
t send-keys -t demo -H $hex
wait_for "on_screen 'clicked: Colour'" || fail "an instant click on Colour was not reported"
echo "instant click reported"

# Save note: click the centred bracketed label, expect the file in the folder.
row=$(t capture-pane -t demo -p | grep -n -F "Save note" | head -1 | cut -d: -f1)
line=$(t capture-pane -t demo -p | sed -n "${row}p")
prefix=${line%%Save note*}
col=$((${#prefix} + 1))
mouse 35 "$col" "$row" M
mouse 0 "$col" "$row" M
wait_for "on_screen 'saved: notes/note.txt'" || fail "saving the note was not reported"
mouse 0 "$col" "$row" m
[ -s "$work/notes/note.txt" ] || fail "no note in $work/notes"
echo "note saved"

# Quit with Esc: the program ends.
t send-keys -t demo Escape
wait_for '[ -s "$work/exit-status" ]' || fail "Esc did not end the demo"
status=$(cat "$work/exit-status")
[ "$status" = 0 ] || fail "the demo exited with status $status"
# Mouse reporting off and the cursor back once the program has gone (tmux may still be reading
# its last output).
wait_for '[ "$(flags)" = "any=0 sgr=0 cursor=1" ]' || fail "the terminal was not restored: $(flags)"
wait_for 'on_screen OLD-LINE-30-xxx && ! on_screen Hello' || fail "the shell's screen is not back after the demo"
echo "the shell's screen is back after the demo"

# As found: the cursor hidden and normal mouse tracking with SGR reports on
# before the demo stay so after it. tmux does not answer mode requests, so a
# small relay (mode_answering_pty.py) runs the demo on a terminal of its own
# and answers them from tmux's record of the pane's modes.
if command -v python3 >/dev/null 2>&1; then
  relay=$(cd "$(dirname "$0")/../../scripts" && pwd)/mode_answering_pty.py
  t new-session -d -x 80 -y 24 -s asfound -c "$work" -e LANG=C.UTF-8 \
    sh -c 'printf "\033[?25l\033[?1000h\033[?1006h"; python3 "$1" "$2" asfound "$0" notes
           echo $? >asfound.tmp; mv asfound.tmp asfound.status; sleep 60' "$demo" "$relay" "$sock" ||
    fail "tmux could not start the demo behind the relay"
  modes() {
    t display-message -t asfound -p \
      'normal=#{mouse_standard_flag} all=#{mouse_all_flag} sgr=#{mouse_sgr_flag} cursor=#{cursor_flag}'
  }
  i=0
  until t capture-pane -t asfound -p | grep -F -q "window: 24x80"; do
    i=$((i + 1))
    [ $i -lt 100 ] || fail "the demo behind the relay did not start: $(modes)"
    sleep 0.05
  done
  [ "$(modes)" = "normal=0 all=1 sgr=1 cursor=0" ] || fail "modes while the demo runs: $(modes)"
  t send-keys -t asfound Escape
  i=0
  until [ -s "$work/asfound.status" ]; do
    i=$((i + 1))
    [ $i -lt 100 ] || fail "Esc did not end the demo behind the relay"
    sleep 0.05
  done
  [ "$(cat "$work/asfound.status")" = 0 ] || fail "the demo behind the relay exited $(cat "$work/asfound.status")"
  [ "$(modes)" = "normal=1 all=0 sgr=1 cursor=0" ] || fail "the modes were not put back as found: $(modes)"
  echo "modes as found after the demo: $(modes)"
elif [ "${CI:-}" = true ]; then
  fail "python3 is not installed (scripts/setup.sh installs it)"
else
  echo "modes as found: not checked, python3 is not installed"
fi

# Without a terminal: one line on stderr and exit 1 at once, nothing written
# to the output (a demo that kept running would be ended by the time-out).
setsid -w timeout 60 "$demo" notes </dev/null >"$work/none.out" 2>"$work/none.err"
status=$?
[ "$status" = 1 ] && [ "$(wc -l <"$work/none.err")" -eq 1 ] && [ ! -s "$work/none.out" ] ||
  fail "no terminal: exit $status, $(wc -c <"$work/none.out") bytes out, stderr: $(cat "$work/none.err")"
echo "no terminal: $(cat "$work/none.err")"

# In a terminal, with standard output in a file: the same, and the terminal
# is left as it was (settings, cursor, mouse reporting).
t new-session -d -x 80 -y 24 -s redirected -c "$work" \
  sh -c 'stty -g >before; "$0" notes >redir.out 2>redir.err; echo $? >redir.tmp; stty -g >after
         mv redir.tmp redir.status; sleep 600' "$demo" ||
  fail "tmux could not start the redirected demo"
wait_for '[ -s "$work/redir.status" ]' || fail "the demo with its output in a file did not end"
status=$(cat "$work/redir.status")
[ "$status" = 1 ] && [ "$(wc -l <"$work/redir.err")" -eq 1 ] && [ ! -s "$work/redir.out" ] ||
  fail "output in a file: exit $status, $(wc -c <"$work/redir.out") bytes out, stderr: $(cat "$work/redir.err")"
cmp -s "$work/before" "$work/after" || fail "output in a file: the terminal settings changed"
rflags() { t display-message -t redirected -p 'any=#{mouse_any_flag} sgr=#{mouse_sgr_flag} cursor=#{cursor_flag}'; }
wait_for '[ "$(rflags)" = "any=0 sgr=0 cursor=1" ]' || fail "output in a file: the terminal was changed: $(rflags)"
echo "output in a file: $(cat "$work/redir.err")"

# Standard output another terminal's device: refused, nothing drawn there.
t new-session -d -x 80 -y 24 -s other "exec sleep 600"
other_tty=$(t display-message -t other -p '#{pane_tty}')
t new-session -d -x 80 -y 24 -s elsewhere -c "$work" \
  sh -c '"$0" notes >"$1" 2>else.err; echo $? >else.tmp; mv else.tmp else.status; sleep 600' \
  "$demo" "$other_tty" || fail "tmux could not start the demo with its output elsewhere"
wait_for '[ -s "$work/else.status" ]' || fail "the demo with its output on another terminal did not end"
[ "$(cat "$work/else.status")" = 1 ] && [ "$(wc -l <"$work/else.err")" -eq 1 ] &&
  [ -z "$(t capture-pane -t other -p | tr -d ' \n')" ] ||
  fail "output on another terminal: exit $(cat "$work/else.status"), stderr: $(cat "$work/else.err")"
echo "output on another terminal: $(cat "$work/else.err")"

# Help and the version need no terminal; a wrong option is a usage error.
for arg in --help -h; do
  setsid -w "$demo" "$arg" </dev/null >"$work/help.out" 2>"$work/help.err"
  status=$?
  [ "$status" = 0 ] && [ ! -s "$work/help.err" ] && head -1 "$work/help.out" | grep -q '^gongjv-demo ' &&
    grep -q -- '--version' "$work/help.out" ||
    fail "$arg: exit $status, stdout: $(head -2 "$work/help.out"), stderr: $(cat "$work/help.err")"
done
[ -e "$work/--help" ] && fail "--help made a notes folder"
setsid -w "$demo" --version </dev/null >"$work/version.out" 2>"$work/version.err"
status=$?
[ "$status" = 0 ] && grep -q '^gongjv-demo [0-9][0-9.]*$' "$work/version.out" ||
  fail "--version: exit $status, stdout: $(cat "$work/version.out"), stderr: $(cat "$work/version.err")"
echo "help and version: $(cat "$work/version.out")"
for args in --bogus "notes extra"; do
  # shellcheck disable=SC2086
  setsid -w "$demo" $args </dev/null >"$work/usage.out" 2>"$work/usage.err"
  status=$?
  [ "$status" = 2 ] && [ ! -s "$work/usage.out" ] && grep -q '^Usage: gongjv-demo' "$work/usage.err" ||
    fail "'$args': exit $status, stderr: $(cat "$work/usage.err")"
done
echo "PASS"
