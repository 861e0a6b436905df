#!/usr/bin/env bash
# Builds the game and starts it in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --play
cmake --preset native >/dev/null
cmake --build --preset native --target jichuan_game
exec build/native/game/jichuan
