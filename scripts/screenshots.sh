#!/usr/bin/env bash
# Builds the gallery and writes a screenshot of every page under each theme of the repository:
# <OUT_DIR>/<theme>/<page>.png (default OUT_DIR: build/screenshots), and the desktop host's
# acquisition window in use, in Dusk: <OUT_DIR>/Dusk/desktop-host-acquisition.png. QYR_JOBS limits
# the build jobs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$qyr_root"

qyr_install_packages

build="${QYR_BUILD_DIR:-build/release}"
out="${1:-build/screenshots}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQYR_BUILD_TESTS=OFF -DQYR_BUILD_BENCH=OFF
cmake --build "$build" -j "${QYR_JOBS:-$(qyr_jobs)}" --target qyr-gallery qyr-desktop-host

mkdir -p "$out"
out="$(cd "$out" && pwd)"
for theme in Dusk Probe; do
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        "$build/bin/qyr-gallery" --theme-repository "$build/bin/themes" --theme "$theme" \
        --screenshots "$out/$theme" >/dev/null
    rm -f "$out/$theme"/*.regions
done
# The desktop host themes itself in Dusk; it writes the picture and ends on its own.
xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/bin/qyr-desktop-host" --force-launch --demo-acquisition="$out/Dusk/desktop-host-acquisition.png" >/dev/null
echo "Screenshots written to $out:"
find "$out" -name '*.png' | sort | sed 's/^/  /'
