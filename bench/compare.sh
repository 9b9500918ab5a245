#!/usr/bin/env bash
# Times protecting and unlocking against 7z and tar | openssl on the same trees, in one run:
# a tree of 1 GiB in four large files and a tree of 20,000 files of 4 KiB. Prints each time, the
# ratios and the peak memory. Usage: bench/compare.sh [build folder]   (run from the repository)
set -euo pipefail

BUILD=${1:-build}
DRIVER=$(realpath "$BUILD/bin/qm_engine_driver")
# Protect and unlock go through quillmere-cli, as a user runs them, when it is built; otherwise
# through the small driver. Both print the same "phases:" line.
CLI="$BUILD/bin/quillmere-cli"
PASS=compare-bench
WORK=$(mktemp -d /var/tmp/qm-compare.XXXXXX)
trap 'chmod -R u+rwx "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT

if ! command -v 7z >/dev/null; then
    echo "installing p7zip-full for the comparison" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q p7zip-full >/dev/null
fi
if [ -x "$CLI" ]; then
    CLI=$(realpath "$CLI")
    echo "protect and unlock through $CLI"
else
    CLI=""
    [ -x "$DRIVER" ] || { echo "build $DRIVER or $BUILD/bin/quillmere-cli first" >&2; exit 1; }
    echo "protect and unlock through $DRIVER"
fi

# The command lines of a protection and an unlock: tree store config, and storage-list dest config.
# With the tool the config is made first (outside the timing) and the answers come on a pipe.
prepare_config() {
    if [ -n "$CLI" ]; then "$CLI" --config "$2" init --store-room "$1" >/dev/null 2>&1; fi
}
protect_line() {
    if [ -n "$CLI" ]; then
        echo "printf 'bench\\n$PASS\\n$PASS\\n' | '$CLI' --timings --config '$3' protect '$1'"
    else
        echo "'$DRIVER' protect '$1' '$2' '$3'"
    fi
}
unlock_line() {
    if [ -n "$CLI" ]; then
        echo "printf 'bench\\n$PASS\\n' | '$CLI' --config '$3' unlock '$(basename "$1")' --to '$2'"
    else
        echo "'$DRIVER' unlock \"\$(cat '$4')\" '$2' '$3'"
    fi
}

# Runs a command line under /usr/bin/time; sets SECS and PEAK_KIB.
timed() {
    local out="$WORK/time.txt"
    /usr/bin/time -f "%e %M" -o "$out" bash -c "$1"
    read -r SECS PEAK_KIB <"$out"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# The single-stream AES-256-OFB rate of this CPU, bytes per second.
SPEED=$(openssl speed -evp aes-256-ofb -bytes 1048576 -seconds 3 2>/dev/null |
    awk 'tolower($1) == "aes-256-ofb" { v = $NF; sub("k", "", v); print v * 1000 }')

make_large() {
    mkdir -p "$1"
    for i in 1 2 3 4; do head -c 268435456 /dev/urandom >"$1/part$i.bin"; done
}
make_small() {
    python3 - "$1" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(100):
    folder = os.path.join(root, "d%03d" % d)
    os.makedirs(folder)
    for f in range(200):
        with open(os.path.join(folder, "f%03d.bin" % f), "wb") as out:
            out.write(os.urandom(4096))
PY
}
sums() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }

# Protect on a one-file tree: the memory every run needs whatever the tree.
mkdir -p "$WORK/base/one" "$WORK/base/store"
echo x >"$WORK/base/one/x"
prepare_config "$WORK/base/store" "$WORK/base/config.adb"
timed "$(protect_line "$WORK/base/one" "$WORK/base/store" "$WORK/base/config.adb") >/dev/null 2>&1"
BASE_KIB=$PEAK_KIB

# Deleting is a cost of the file system (online discard makes it slow): shown apart.
echo "file system: $(findmnt -n -o FSTYPE,OPTIONS --target "$WORK")"
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); openssl speed aes-256-ofb: $(awk -v s="$SPEED" 'BEGIN { printf "%.0f MB/s", s / 1e6 }')"
for kind in large small; do
    tree="$WORK/$kind/Tree"
    store="$WORK/$kind/store"
    mkdir -p "$store" "$WORK/$kind/dest"
    "make_$kind" "$tree"
    bytes=$(du -sb --apparent-size "$tree" | cut -f1)
    entries=$(find "$tree" -mindepth 1 | wc -l)
    names=$(find "$tree" -mindepth 1 -printf '%p\n' | wc -c)
    sums "$tree" >"$WORK/$kind/sums"
    sync

    timed "7z a -mx0 -p$PASS -mhe=on '$WORK/$kind/out.7z' '$tree' >/dev/null"
    t7z=$SECS
    timed "tar -cf - -C '$WORK/$kind' Tree | openssl enc -aes-256-ofb -pbkdf2 -pass pass:$PASS -out '$WORK/$kind/out.enc'"
    ttar=$SECS
    rm -f "$WORK/$kind/out.7z" "$WORK/$kind/out.enc"
    sync
    prepare_config "$store" "$WORK/$kind/config.adb"
    timed "$(protect_line "$tree" "$store" "$WORK/$kind/config.adb") >'$WORK/$kind/storage' 2>'$WORK/$kind/protect.log'"
    tprot=$SECS
    mprot=$PEAK_KIB
    tpack=$(awk '/^phases:/ { print $3 }' "$WORK/$kind/protect.log")
    terase=$(awk '/^phases:/ { print $6 }' "$WORK/$kind/protect.log")
    [ ! -e "$tree" ] || { echo "protect left the tree in place" >&2; cat "$WORK/$kind/protect.log" >&2; exit 1; }
    timed "$(unlock_line "$tree" "$WORK/$kind/dest" "$WORK/$kind/config.adb" "$WORK/$kind/storage") 2>'$WORK/$kind/unlock.log'"
    tunl=$SECS
    munl=$PEAK_KIB
    if sums "$WORK/$kind/dest/Tree" | cmp -s - "$WORK/$kind/sums"; then same=yes; else same=NO; fi

    rate=$(awk -v b="$bytes" -v t="$tpack" 'BEGIN { printf "%.0f", (t > 0 ? b / t : 0) }')
    echo
    echo "== $kind tree: $((bytes / 1048576)) MiB, $entries entries"
    echo "7z a -mx0 -mhe=on:        ${t7z} s"
    echo "tar | openssl enc:        ${ttar} s"
    echo "protect:                  ${tprot} s  (peak ${mprot} KiB)"
    echo "  of which packing:       ${tpack} s  ($(awk -v r="$rate" 'BEGIN { printf "%.0f MB/s", r / 1e6 }'), storage file and index flushed to disk)"
    echo "  of which erasing:       ${terase} s"
    echo "unlock:                   ${tunl} s  (peak ${munl} KiB, tree identical: $same)"
    echo "protect / 7z:             $(ratio "$tprot" "$t7z")   packing / 7z: $(ratio "$tpack" "$t7z")   (goal <= 0.7 for the large tree)"
    echo "protect / tar|openssl:    $(ratio "$tprot" "$ttar")   packing / tar|openssl: $(ratio "$tpack" "$ttar")   (goal <= 1.5 for the small tree)"
    echo "protect rate / openssl:   $(ratio "$rate" "$SPEED")   (goal >= 0.8 for the large tree)"
    echo "memory above a one-file run: $(( (mprot - BASE_KIB) * 1024 / entries )) bytes per entry; names $((names / entries)) bytes per entry (goal < 250 + names for the small tree)"
    chmod -R u+rwx "$WORK/$kind"
    rm -rf "$WORK/$kind"
done
