#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need.
# Only what is missing is installed; the package lists are refreshed at most once.
set -euo pipefail

PACKAGES=(
    # tool chain
    build-essential cmake ninja-build pkg-config
    # core libraries
    libssl-dev libblkid-dev libudev-dev
    # command line
    libcli11-dev nlohmann-json3-dev
    # windows
    qt6-base-dev qt6-base-dev-tools libxcb1-dev libxcb-keysyms1-dev
    fonts-dejavu-core fonts-crosextra-carlito
    # tests and benchmarks
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb xauth xdotool util-linux e2fsprogs dosfstools exfatprogs ntfs-3g
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    SUDO=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Refresh the lists once when they are missing or older than a day.
if [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*Packages*' -mmin -1440 2>/dev/null | head -n 1)" ]; then
    "${SUDO[@]}" apt-get update
fi
if ! "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    # The lists may be stale even when recent: refresh once and try again.
    "${SUDO[@]}" apt-get update
    "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
