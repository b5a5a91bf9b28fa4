#!/usr/bin/env bash
# Measures what CI pays for the current commit, with ccache off:
#   scripts/build-bench.sh [--jobs N] [--out DIR] [--targets "T1 T2 ..."] [--clone]
#                          [--compare] [--no-tests] [--no-tsan]
# builds the configuration of scripts/test.sh from scratch in unity batches with precompiled
# headers (build/bench-unity) and prints, for the clean build, the CPU time of the whole build
# (user and sys of ninja and all it ran: sys is mostly the kernel mapping precompiled headers),
# its wall time at N jobs, the compile core-seconds per unit of scripts/build-report.sh, and the
# number and size of the precompiled headers; then the rebuilds after touching one source of
# Common and one test file; then the test time (ctest at 2N jobs, as scripts/test.sh runs it) and
# the ThreadSanitizer pass (its build of what the `tsan` label needs, and its tests).
#   --clone     measure a fresh clone of HEAD in a temporary folder (what CI sees) instead of
#               this work tree; the results still land in --out.
#   --compare   also build one unit per file (build/bench-files) for comparison.
#   --targets   build only those targets (and what they need); skips tests and the tsan pass.
# Wall times only mean something on an otherwise idle machine; CPU times hold on a loaded one.
# Every figure goes to $out/summary.txt (default build/bench-results), with the load average.
set -euo pipefail
jobs=2
out=""
targets=()
clone=0
compare=0
run_tests=1
run_tsan=1
while [ $# -gt 0 ]; do
    case "$1" in
        --jobs) jobs="$2"; shift 2 ;;
        --out) out="$2"; shift 2 ;;
        --targets) read -r -a targets <<< "$2"; shift 2 ;;
        --clone) clone=1; shift ;;
        --compare) compare=1; shift ;;
        --no-tests) run_tests=0; shift ;;
        --no-tsan) run_tsan=0; shift ;;
        -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "usage: $0 [--jobs N] [--out DIR] [--targets \"T1 T2 ...\"] [--clone] [--compare] [--no-tests] [--no-tsan]" >&2
           exit 2 ;;
    esac
done
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$qyr_root"
out="$(realpath -m "${out:-build/bench-results}")"
mkdir -p "$out"
: > "$out/summary.txt"
export CCACHE_DISABLE=1
export QYR_JOBS="$jobs"
if [ ${#targets[@]} -gt 0 ]; then
    run_tests=0
    run_tsan=0
fi

root="$qyr_root"
if [ "$clone" = 1 ]; then
    root="$(mktemp -d)/qyr"
    git clone -q --no-hardlinks "$qyr_root" "$root"
    trap 'rm -rf "$(dirname "$root")"' EXIT
    echo "fresh clone of $(git -C "$root" rev-parse --short HEAD) in $root" | tee -a "$out/summary.txt"
fi
cd "$root"

common_source=Libraries/Common/Strings/StringConversion.cpp
test_source=Libraries/Common/tests/Units/FormattersTests.cpp

note() { echo "$*" | tee -a "$out/summary.txt"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# timed NAME COMMAND...: runs the command, keeps its output in $out/NAME.log and prints
# "NAME: cpu <user+sys> s (user <u>, sys <s>), wall <w> s, load <before> -> <after>".
timed() {
    local name="$1"; shift
    local rc=0 before
    before=$(load)
    /usr/bin/time -f '%e %U %S' -o "$out/$name.time" "$@" > "$out/$name.log" 2>&1 || rc=$?
    read -r wall user sys < <(tail -n 1 "$out/$name.time")
    awk -v n="$name" -v w="$wall" -v u="$user" -v s="$sys" -v l1="$before" -v l2="$(load)" 'BEGIN {
        printf "%s: cpu %.1f s (user %.1f, sys %.1f, sys/user %.2f), wall %.1f s, load %s -> %s\n",
            n, u + s, u, s, (u > 0 ? s / u : 0), w, l1, l2 }' | tee -a "$out/summary.txt"
    if [ "$rc" -ne 0 ]; then
        note "$name: FAILED (exit $rc, see $out/$name.log)"
    fi
    return "$rc"
}

# pch_figures BUILD: the number and total size of the precompiled headers of a tree.
pch_figures() {
    local n size
    n=$(find "$1" -name '*.gch' | wc -l)
    size=$(find "$1" -name '*.gch' -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f", s / 1048576 }')
    note "$(basename "$1"): precompiled headers: $n, $size MB"
}

configure() {
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${@:2}" > "$out/$(basename "$1")-configure.log"
}

schemes=(unity)
[ "$compare" = 1 ] && schemes+=(files)
for scheme in "${schemes[@]}"; do
    build="build/bench-$scheme"
    flags=(-DQYR_UNITY=OFF -DQYR_PCH=OFF)
    [ "$scheme" = unity ] && flags=(-DQYR_UNITY=ON -DQYR_PCH=ON)
    rm -rf "$build"
    configure "$build" -DQYR_SANITIZE=address,undefined "${flags[@]}"
    timed "$scheme-clean" ninja -C "$build" -j "$jobs" -k 0 "${targets[@]}" || true
    "$root/scripts/build-report.sh" "$build" --top 30 > "$out/$scheme-report.txt"
    head -3 "$out/$scheme-report.txt" | sed "s/^/$scheme-clean: /" | tee -a "$out/summary.txt"
    pch_figures "$build"
    touch "$common_source"
    timed "$scheme-touch-common" ninja -C "$build" -j "$jobs" "${targets[@]}" || true
    touch "$test_source"
    timed "$scheme-touch-test" ninja -C "$build" -j "$jobs" "${targets[@]}" || true
done

# The test environment of scripts/test.sh.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0:detect_stack_use_after_return=0:handle_sigill=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp}"
scratch=$(mktemp -d)
export QYR_REGISTRY_ROOT="$scratch/registry" XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
xvfb=()
command -v xvfb-run >/dev/null && xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24")

if [ "$run_tests" = 1 ]; then
    timed unity-tests "${xvfb[@]}" ctest --test-dir build/bench-unity -j "$(qyr_test_jobs)" --output-on-failure || true
    tail -n 3 "$out/unity-tests.log" | grep -E 'tests passed|Total Test time' | sed 's/^/unity-tests: /' |
        tee -a "$out/summary.txt" || true
fi
if [ "$run_tsan" = 1 ]; then
    rm -rf build/bench-tsan
    configure build/bench-tsan -DQYR_SANITIZE=thread -DQYR_BUILD_BENCH=OFF -DQYR_UNITY=ON -DQYR_PCH=ON
    timed tsan-build ninja -C build/bench-tsan -j "$jobs" qyr_tsan_tests || true
    timed tsan-tests "${xvfb[@]}" ctest --test-dir build/bench-tsan -L tsan -j "$(qyr_test_jobs)" --output-on-failure || true
fi
rm -rf "$scratch"
awk '/: cpu / && ($1 == "unity-clean:" || $1 == "unity-tests:" || $1 == "tsan-build:" || $1 == "tsan-tests:") {
         for (i = 1; i <= NF; i++) if ($i == "wall") { gsub(/,/, "", $(i + 1)); w += $(i + 1) }
     } END { if (w > 0) printf "CI path (clean build + tests + tsan build + tsan tests), wall: %.0f s\n", w }' \
    "$out/summary.txt" | tee -a "$out/summary.txt"
