# shellcheck shell=sh
# Helpers shared by the shell tests; source it (POSIX sh and bash, safe under `set -u`).

# wait_for CONDITION [SECONDS]: runs the shell command CONDITION until it succeeds; false when it
# has not succeeded within SECONDS (default 60, generous: a loaded machine is slow, not wrong).
wait_for() {
  wait_for_end=$(($(date +%s) + ${2:-60}))
  while :; do
    eval "$1" && return 0
    [ "$(date +%s)" -lt "$wait_for_end" ] || return 1
    sleep 0.05
  done
}

# skip_or_fail REASON: a test that cannot run here is skipped (exit 77), but fails under CI
# (CI=true), where scripts/setup.sh has installed what every test needs.
skip_or_fail() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $* (scripts/setup.sh installs what this test needs)"
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}
