#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer, UndefinedBehaviorSanitizer)
# in build/fuzz and fuzzes them.
#   scripts/fuzz.sh [TARGET[,TARGET...]|all] [SECONDS]    fuzz the targets named, or all, SECONDS
#                                             each (default 60)
#   scripts/fuzz.sh --build                   only build
#   scripts/fuzz.sh --check                   what CI runs to keep this build compiling: every
#                                             fuzz target built as for fuzzing, in unity batches
#                                             (build/fuzz-check)
#   scripts/fuzz.sh --list                    the targets
# Environment: QYR_FUZZ_BUILD_DIR (build/fuzz), QYR_FUZZ_PARALLEL (targets fuzzed at once, 1),
# QYR_FUZZ_JOBS (build jobs, all cores), QYR_FUZZ_TIMEOUT (seconds one input may take, 1; raise it
# only on a machine so loaded that slow targets time out on inputs that take milliseconds alone).
# Each target fuzzes a working corpus in BUILD/work/TARGET (seeded from fuzz/corpus/TARGET and
# fuzz/regressions/TARGET; the committed folders are never written) and writes what it finds to
# BUILD/findings/TARGET/ (crash-*, leak-*, timeout-*, oom-*). Before fuzzing, each target runs its
# regressions whole, each bound to 1 s and 256 MiB. Per target it prints executions, executions
# per second, coverage (edges and features), findings and whether the regressions kept the bounds.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$qyr_root"

target="${1:-all}"
seconds="${2:-60}"
build="$(realpath -m "${QYR_FUZZ_BUILD_DIR:-build/fuzz}")"
parallel="${QYR_FUZZ_PARALLEL:-1}"

list_targets() {
    sed -n 's/^qyr_add_fuzz_target(\([a-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt
}
if [[ "$target" == --list ]]; then
    list_targets
    exit 0
fi

qyr_install_packages "$qyr_root/scripts/fuzz-packages.txt"
if [[ "$target" == --check ]]; then
    # The same compiler, flags, libFuzzer link and targets as the fuzzing build, so what clang
    # alone rejects (or a target that no longer links) fails here; unity batches make it a
    # fraction of that build's cost. (The sanitizers stay: their runtimes provide the coverage
    # callbacks that the tools built on the way need; precompiled headers stay off: under them
    # clang meets gcc's stddef.h twice.)
    check="$(realpath -m "${QYR_FUZZ_CHECK_DIR:-build/fuzz-check}")"
    CC=clang-14 CXX=clang++-14 cmake -S . -B "$check" -G Ninja \
        -DCMAKE_BUILD_TYPE=Debug \
        -DQYR_SANITIZE=address,undefined \
        -DQYR_FUZZ=ON \
        -DQYR_UNITY=ON -DQYR_PCH=OFF \
        -DQYR_BUILD_TESTS=OFF \
        -DQYR_BUILD_BENCH=OFF >/dev/null
    cmake --build "$check" -j "${QYR_FUZZ_JOBS:-$(qyr_jobs)}" --target qyr_fuzz_targets
    exit 0
fi
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DQYR_SANITIZE=address,undefined \
    -DQYR_FUZZ=ON \
    -DQYR_BUILD_TESTS=OFF \
    -DQYR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${QYR_FUZZ_JOBS:-$(qyr_jobs)}" --target qyr_fuzz_targets
[[ "$target" == --build ]] && exit 0

if [[ "$target" == all ]]; then
    mapfile -t targets < <(list_targets)
else
    IFS=, read -r -a targets <<<"$target"
fi

# Leaks are findings; a sanitizer report ends the run with the input kept.
# A smaller quarantine and shorter allocation stacks keep the allocation-heavy readers (property
# trees, Qt's DOM) from spending their time in the sanitizer's bookkeeping.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:quarantine_size_mb=64:malloc_context_size=8}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$qyr_root/fuzz/lsan.supp}"
export QT_QPA_PLATFORM=offscreen

fuzz_one() {
    local t="$1" exe="$build/bin/fuzz_$1"
    if [[ ! -x "$exe" ]]; then
        echo "$t: not built (its reader is not in the tree)"
        return 0
    fi
    local work="$build/work/$t" findings="$build/findings/$t" log="$build/logs/$t.log"
    rm -rf "$findings"   # what an earlier run found is in its log; this run reports its own
    mkdir -p "$work" "$findings" "$(dirname "$log")"
    local dict=()
    [[ -f "fuzz/dictionaries/$t.dict" ]] && dict=(-dict="$qyr_root/fuzz/dictionaries/$t.dict")
    # Inputs of up to 64 KiB; the theme readers' DOM parser ran out of stack at about 30,000
    # levels (210 KB) before its depth guard, so their target may grow inputs to 320 KiB.
    local max_len=65536
    [[ "$t" == theme_readers ]] && max_len=327680
    local seeds=("$qyr_root/fuzz/corpus/$t")
    [[ -d "fuzz/regressions/$t" ]] && seeds+=("$qyr_root/fuzz/regressions/$t")
    # The regressions first, each on its own and whole (not cut to -max_len): one that takes more
    # than 1 s or 256 MiB in this build is a finding.
    local bounded="none"
    if [[ -d "fuzz/regressions/$t" ]]; then
        local regressions=() regression_log="$build/logs/$t.regressions.log"
        mapfile -t regressions < <(find "$qyr_root/fuzz/regressions/$t" -type f | sort)
        if "$exe" "${regressions[@]}" -timeout=1 -rss_limit_mb=256 -malloc_limit_mb=256 >"$regression_log" 2>&1; then
            bounded="${#regressions[@]} within 1 s and 256 MiB"
        else
            bounded="FOUND ONE OVER 1 s OR 256 MiB (log: $regression_log)"
            echo "over a bound" >"$findings/regressions-over-a-bound"
        fi
    fi
    # -timeout: an input taking longer (1 s) is a hang; -rss_limit_mb/-malloc_limit_mb: a
    # reader that asks for more than 2 GiB for a small input is a finding.
    "$exe" "$work" "${seeds[@]}" "${dict[@]}" \
        -max_total_time="$seconds" -timeout="${QYR_FUZZ_TIMEOUT:-1}" -rss_limit_mb=2560 -malloc_limit_mb=2048 -max_len="$max_len" \
        -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1 || true
    local execs rate cov ft found
    # A run that ends while it loads its seeds has no coverage lines: its figures stay "?" (the
    # `|| true` keeps pipefail from ending the line unprinted).
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
    found=$(find "$findings" -type f | wc -l)
    printf '%-34s executions %10s  exec/s %7s  edges %6s  features %6s  findings %s  regressions %s\n' \
        "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$found" "$bounded"
    if [[ "$found" -gt 0 ]]; then
        find "$findings" -type f | sed 's/^/    /'
        echo "    log: $log"
    fi
}

running=0
for t in "${targets[@]}"; do
    fuzz_one "$t" &
    running=$((running + 1))
    if [[ "$running" -ge "$parallel" ]]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait
