#!/usr/bin/env bash
# Starts the program from the build folder in the notification area, with a ready config.adb beside it.
set -euo pipefail
bin="$(cd "${1:-build/bin}" && pwd)"
config="$bin/config.adb"
if [ ! -f "$config" ]; then
    "$bin/quillmere-cli" --config "$config" init
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<MSG
There is no display here, so the windows cannot be shown.
  - On a desktop, run:          $bin/Quillmere -startunlocksys32
  - Headless, for a look:       xvfb-run -a $bin/Quillmere -startunlocksys32
    (an X server without a notification area: the program says so and ends; with stealth mode
    on it waits behind its hotkeys until "$bin/Quillmere -stopmesys32" ends it)
  - From the shell instead:     $bin/quillmere-cli --help
MSG
    exit 0
fi
echo "Starting Quillmere in the notification area (\"$bin/Quillmere -stopmesys32\" ends it)."
exec "$bin/Quillmere" -startunlocksys32
