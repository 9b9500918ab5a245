#!/usr/bin/env bash
# Starts the program from the build folder, with a ready config.adb beside it.
set -euo pipefail
bin="$(cd "${1:-build/bin}" && pwd)"
config="$bin/config.adb"
if [ ! -f "$config" ]; then
    "$bin/quillmere-cli" --config "$config" init
fi
exec "$bin/quillmere-cli" --config "$config" list
