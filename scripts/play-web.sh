#!/usr/bin/env bash
# Builds the game's page (one self-contained jichuan.html) and prints its path;
# opens it in the desktop's browser where there is a desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --web
cmake --preset wasm >/dev/null
cmake --build --preset wasm --target jichuan_page_jichuan_html
page="$PWD/build/wasm/pages/jichuan.html"
echo "$page"
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]] && command -v xdg-open >/dev/null; then
  xdg-open "$page" >/dev/null 2>&1 &
fi
