# Environment for running the Windows test executables under wine with no
# display, no terminal and stdin closed (as in CI). Source it, then run ctest:
#
#   . scripts/wine-env.sh [build-dir]      # default: build/mingw of this tree
#   ctest --test-dir <build-dir> --output-on-failure
#   wine_env_end                           # when done: ends the servers of the prefixes
#
# - WINEPREFIX is a private prefix inside the build directory, so no user
#   prefix is touched and a clean build starts from a clean prefix.
# - mscoree and mshtml are switched off, so wine never asks to install Mono
#   or Gecko.
# - DISPLAY is cleared, so the run is the same with or without an X server:
#   no window ever opens. The console tests make their own console (a pseudo
#   console) and need no display.
# - WINEDEBUG=-all keeps wine's own diagnostics out of the test output.
# - The prefix is created here, once, before any test runs: creating it takes
#   about 5 to 10 seconds, and two tests starting wine on a missing prefix at
#   the same time would both try to create it. Later starts take about 0.5 s.
# - The prefix's wine server and wine's own background programs are started
#   here and stay (until `wineserver -k`): a server that ends a few seconds
#   after its last program, as it does by default, can be ending just as the
#   next test connects ("recvmsg: Connection reset by peer"). Started here,
#   the background programs hold no test's output open.
# - wine_env_end ends the server of every prefix set up here (and with it wine's background
#   programs); a script that sources this calls it on every way out (an EXIT trap), so that
#   nothing of wine outlives it.
# - build-dir may be relative to the current folder; it is made if missing.
#
# Written for sh and bash; safe under `set -u`. Returns non-zero when the
# prefix cannot be created.

jichuan_wine_dir=${1:-}
if [ -z "$jichuan_wine_dir" ]; then
  if [ -n "${BASH_SOURCE:-}" ]; then
    jichuan_wine_dir=$(cd "$(dirname "${BASH_SOURCE}")/.." && pwd)/build/mingw
  else
    jichuan_wine_dir=$PWD/build/mingw
  fi
fi
# wine wants an absolute prefix.
jichuan_wine_dir=$(mkdir -p "$jichuan_wine_dir" && cd "$jichuan_wine_dir" && pwd) || {
  echo "wine-env: cannot use the build folder ${1:-build/mingw}" >&2
  unset jichuan_wine_dir
  return 1 2>/dev/null || exit 1
}

export WINEPREFIX="$jichuan_wine_dir/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX" &&
    wineboot --init </dev/null >"$jichuan_wine_dir/wineboot.log" 2>&1 &&
    wineserver --wait
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine-env: could not create the wine prefix $WINEPREFIX (see $jichuan_wine_dir/wineboot.log)" >&2
    unset jichuan_wine_dir
    return 1 2>/dev/null || exit 1
  fi
fi
jichuan_wine_prefixes="${jichuan_wine_prefixes:-} $WINEPREFIX"
wine_env_end() {
  for jichuan_wine_prefix in ${jichuan_wine_prefixes:-}; do
    WINEPREFIX=$jichuan_wine_prefix wineserver -k >/dev/null 2>&1
  done
  jichuan_wine_prefixes=""
}
# The server (which exits with 2 when it already runs, which is as good), then wine's own
# background programs, started here with no test's output to hold open while they last.
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
unset jichuan_wine_dir
