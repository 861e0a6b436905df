#!/bin/sh
# The jami tool with a standard output that cannot be written.
#   sh jami_stdout_test.sh [EMULATOR [OPTIONS...]] PATH/TO/jami (see jami_cli_lib.sh)
# shellcheck source=cli/tests/jami_cli_lib.sh
. "$(dirname "$0")/jami_cli_lib.sh"
fixtures

# ---- standard output that cannot be written ---------------------------------
# Every command that writes to standard output says so and fails when it cannot.
if [ -e /dev/full ] && [ -z "$WINE" ]; then
  j armor < all.bin > all.arm || fail "armor all.bin"
  while read -r args; do
    # shellcheck disable=SC2086
    j $args < all.enc > /dev/full 2> err; st=$?; expect 1 "'$args' > /dev/full"
    grep -q 'cannot write to standard output' err || fail "'$args' > /dev/full: stderr was: $(cat err)"
    j $args < all.enc >&- 2> err; st=$?; expect 1 "'$args' with standard output closed"
  done <<'CASES'
--help
--version
selftest
armor
decrypt all.enc -
encrypt all.bin -
CASES
  j unarmor < all.arm > /dev/full 2> err; st=$?; expect 1 "unarmor > /dev/full"
  # A descriptor path whose descriptor is closed is refused, never made a file.
  j encrypt all.bin /dev/stdout >&- 2> err; st=$?; expect 1 "encrypt to /dev/stdout, closed"
  has_msg err NO_OUTPUT /dev/stdout || fail "encrypt to closed /dev/stdout: stderr was: $(cat err)"
  [ -c /dev/null ] || fail "a device was replaced"
else
  echo "skip: standard output failures (no /dev/full, or under wine)"
fi

finish
