#!/usr/bin/env bash
# Compares the two build schemes on the current commit, with ccache off:
#   scripts/build-bench.sh [--jobs N] [--out DIR] [--targets "T1 T2 ..."]
# builds the configuration of scripts/test.sh from scratch twice, in unity batches with precompiled
# headers (build/bench-unity) and one unit per file (build/bench-files), then in each tree rebuilds
# after touching one source of Common and after touching one test file. For every build it prints
# the CPU time of the whole build (user+sys of ninja and all it ran) and the wall time; for the
# clean builds also the compile core-seconds of scripts/build-report.sh. Wall time only means
# something on an otherwise idle machine; the CPU time holds on a loaded one. --targets builds only
# those targets (and what they need) instead of everything, e.g. a library and its tests.
set -euo pipefail
jobs=2
out=""
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --jobs) jobs="$2"; shift 2 ;;
        --out) out="$2"; shift 2 ;;
        --targets) read -r -a targets <<< "$2"; shift 2 ;;
        -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "usage: $0 [--jobs N] [--out DIR] [--targets \"T1 T2 ...\"]" >&2; exit 2 ;;
    esac
done
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$qyr_root"
out="${out:-build/bench-results}"
mkdir -p "$out"
export CCACHE_DISABLE=1

common_source=Libraries/Common/Strings/StringConversion.cpp
test_source=Libraries/Common/tests/Units/FormattersTests.cpp

# timed NAME COMMAND...: runs the command, keeps its output in $out/NAME.log and prints
# "NAME: cpu <user+sys> s (user <u>, sys <s>), wall <w> s".
timed() {
    local name="$1"; shift
    local rc=0
    /usr/bin/time -f '%e %U %S' -o "$out/$name.time" "$@" > "$out/$name.log" 2>&1 || rc=$?
    read -r wall user sys < <(tail -n 1 "$out/$name.time")
    awk -v n="$name" -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN {
        printf "%s: cpu %.1f s (user %.1f, sys %.1f), wall %.1f s\n", n, u + s, u, s, w }' |
        tee -a "$out/summary.txt"
    if [ "$rc" -ne 0 ]; then
        echo "$name: FAILED (exit $rc, see $out/$name.log)" | tee -a "$out/summary.txt"
    fi
    return 0
}

for scheme in unity files; do
    build="build/bench-$scheme"
    flags=(-DQYR_UNITY=OFF -DQYR_PCH=OFF)
    [ "$scheme" = unity ] && flags=(-DQYR_UNITY=ON -DQYR_PCH=ON)
    rm -rf "$build"
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQYR_SANITIZE=address,undefined \
        "${flags[@]}" > "$out/$scheme-configure.log"
    timed "$scheme-clean" ninja -C "$build" -j "$jobs" -k 0 "${targets[@]}"
    scripts/build-report.sh "$build" --top 30 > "$out/$scheme-report.txt"
    head -3 "$out/$scheme-report.txt" | sed "s/^/$scheme-clean: /" | tee -a "$out/summary.txt"
    touch "$common_source"
    timed "$scheme-touch-common" ninja -C "$build" -j "$jobs" "${targets[@]}"
    touch "$test_source"
    timed "$scheme-touch-test" ninja -C "$build" -j "$jobs" "${targets[@]}"
done
