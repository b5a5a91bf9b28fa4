#!/usr/bin/env bash
# Builds the gallery and writes a screenshot of every page under each theme of the repository:
# <OUT_DIR>/<theme>/<page>.png (default OUT_DIR: build/screenshots). QYR_JOBS limits the build jobs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$qyr_root"

qyr_install_packages

build="${QYR_BUILD_DIR:-build/release}"
out="${1:-build/screenshots}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQYR_BUILD_TESTS=OFF -DQYR_BUILD_BENCH=OFF
cmake --build "$build" -j "${QYR_JOBS:-$(qyr_jobs)}" --target qyr-gallery

mkdir -p "$out"
out="$(cd "$out" && pwd)"
for theme in Dusk Probe; do
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        "$build/bin/qyr-gallery" --theme-repository "$build/bin/themes" --theme "$theme" \
        --screenshots "$out/$theme" >/dev/null
    rm -f "$out/$theme"/*.regions
done
echo "Screenshots written to $out:"
find "$out" -name '*.png' | sort | sed 's/^/  /'
