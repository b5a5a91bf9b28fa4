#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. Exits non-zero on any failure.
#   --unity      unity batches with precompiled headers (the default, in build/test-unity).
#   --no-unity   one unit per file, no precompiled headers (in build/test), which shows that
#                every file compiles on its own.
set -euo pipefail
unity_flags=(-DQYR_UNITY=ON -DQYR_PCH=ON)
default_build=build/test-unity
for arg in "$@"; do
    case "$arg" in
        --unity) unity_flags=(-DQYR_UNITY=ON -DQYR_PCH=ON); default_build=build/test-unity ;;
        --no-unity) unity_flags=(-DQYR_UNITY=OFF -DQYR_PCH=OFF); default_build=build/test ;;
        *) echo "usage: $0 [--unity|--no-unity]" >&2; exit 2 ;;
    esac
done
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$qyr_root"

qyr_install_packages

build="${QYR_BUILD_DIR:-$default_build}"
# Wall time and processor time of each phase, printed together at the end (also when a phase
# fails). The processor time is the user and system time of the phase's finished child processes
# (compilers, linkers, tests and what they started), from this shell's /proc entry: the cost of a
# phase on any number of cores, where its wall time depends on the cores and their load.
phases=()
phase_start=$(date +%s)
# children_cpu_ticks: user + system clock ticks of this shell's waited-for descendants.
children_cpu_ticks() {
    local stat fields
    # Fields after the command name (in parentheses); cutime and cstime are the 16th and 17th
    # fields of the whole line, the 14th and 15th after it.
    stat=$(<"/proc/$$/stat")
    stat=${stat##*) }
    read -r -a fields <<<"$stat"
    echo $(( fields[13] + fields[14] ))
}
clock_ticks=$(getconf CLK_TCK)
phase_cpu_start=$(children_cpu_ticks)
# phase_done NAME: records the wall and processor time since the previous phase ended.
phase_done() {
    local now cpu
    now=$(date +%s)
    cpu=$(children_cpu_ticks)
    phases+=("$1: $((now - phase_start)) s, processor $(( (cpu - phase_cpu_start) / clock_ticks )) s")
    phase_start=$now
    phase_cpu_start=$cpu
}
print_phases() {
    [ ${#phases[@]} -gt 0 ] || return 0
    echo "wall and processor time per phase ($(qyr_jobs) build jobs, $(qyr_test_jobs) test jobs):"
    printf '  %s\n' "${phases[@]}"
}
start=$(date +%s)
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DQYR_SANITIZE=address,undefined \
    "${unity_flags[@]}"
cmake --build "$build" -j "$(qyr_jobs)"
built=$(date +%s)
echo "build took $((built - start)) s"
phase_done "build"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0:detect_stack_use_after_return=0:handle_sigill=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Tests get their own registry, runtime and log folders, never the user's.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; print_phases' EXIT
export QYR_REGISTRY_ROOT="$scratch/registry"
export XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# OpenGL tests need a display: run the suite under a virtual X server with Mesa.
run=(ctest --test-dir "$build" --output-on-failure -j "$(qyr_test_jobs)")
if command -v xvfb-run >/dev/null; then
    run=(xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}")
fi
tests_rc=0
"${run[@]}" || tests_rc=$?
echo "tests took $(( $(date +%s) - built )) s"
phase_done "tests"
[ "$tests_rc" -eq 0 ] || exit "$tests_rc"

# ThreadSanitizer pass over the tests labelled `tsan` (threading, signals, presenters, the COM
# stand-in), in a tree of its own that builds only those tests and what they link.
# QYR_SKIP_TSAN=1 leaves it out.
if [[ "${QYR_SKIP_TSAN:-0}" != 1 ]]; then
    tsan_build="${QYR_TSAN_BUILD_DIR:-build/tsan}"
    tsan_start=$(date +%s)
    # Batched like the main tree (one unit per file with --no-unity): a third of the units.
    cmake -S . -B "$tsan_build" -G Ninja \
        -DCMAKE_BUILD_TYPE=Debug \
        -DQYR_SANITIZE=thread \
        -DQYR_BUILD_BENCH=OFF \
        "${unity_flags[@]}"
    cmake --build "$tsan_build" -j "$(qyr_jobs)" --target qyr_tsan_tests
    tsan_built=$(date +%s)
    echo "tsan build took $((tsan_built - tsan_start)) s"
    phase_done "tsan build"
    export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$qyr_root/scripts/tsan.supp}"
    tsan_run=(ctest --test-dir "$tsan_build" -L tsan --output-on-failure -j "$(qyr_test_jobs)")
    if command -v xvfb-run >/dev/null; then
        tsan_run=(xvfb-run -a -s "-screen 0 1280x1024x24" "${tsan_run[@]}")
    fi
    "${tsan_run[@]}"
    echo "tsan tests took $(( $(date +%s) - tsan_built )) s"
    phase_done "tsan tests"
fi
