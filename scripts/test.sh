#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. Exits non-zero on any failure.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$qyr_root"

qyr_install_packages

build="${QYR_BUILD_DIR:-build/test}"
start=$(date +%s)
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DQYR_SANITIZE=address,undefined
cmake --build "$build" -j "$(qyr_jobs)"
built=$(date +%s)
echo "build took $((built - start)) s"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0:detect_stack_use_after_return=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Tests get their own registry, runtime and log folders, never the user's.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QYR_REGISTRY_ROOT="$scratch/registry"
export XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# OpenGL tests need a display: run the suite under a virtual X server with Mesa.
run=(ctest --test-dir "$build" --output-on-failure -j "$(qyr_jobs)")
if command -v xvfb-run >/dev/null; then
    run=(xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}")
fi
"${run[@]}"
echo "tests took $(( $(date +%s) - built )) s"
