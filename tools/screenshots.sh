#!/usr/bin/env bash
# Renders every window built so far to docs/screenshots/NAME.png under Xvfb, for a look by eye.
#   tools/screenshots.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
out="$root/docs/screenshots"
if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run is missing: bash tools/install-deps.sh installs it" >&2
    exit 1
fi
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
flock /tmp/qm-build.lock cmake --build "$build" --target ui_screenshots -j2
mkdir -p "$out"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/ui_screenshots" "$out"
