#!/usr/bin/env bash
# Installs what is missing, makes an optimised build and runs the example host: every section
# prints what it does and checks its results; the script exits non-zero when a section fails.
# Arguments are passed to the host (for example --crash, --keep, --list, --section NAME).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$qyr_root"

qyr_install_packages

build="${QYR_BUILD_DIR:-build/release}"
# Unity batches with precompiled headers, as scripts/test.sh builds.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQYR_BUILD_TESTS=OFF -DQYR_BUILD_BENCH=OFF \
    -DQYR_UNITY=ON -DQYR_PCH=ON
cmake --build "$build" -j "$(qyr_jobs)" --target qyr-host qyr-desktop-host

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# The OpenGL section needs a display: without one, run the host on a virtual X server.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/qyr-host" "$@"
fi
exec "$build/bin/qyr-host" "$@"
