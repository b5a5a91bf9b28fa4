#!/usr/bin/env bash
# The wider run of the readers that check a file before they read it (outside ctest): a
# colleague's save that writes the file in place is killed at every percent from 1 to 99 of its
# new content, and each reader (the optics server's alignment file, the FEG register file, the
# export's detector file, the export stand-in's file reader) must read the whole earlier file, or,
# where it may not write the file, refuse it as torn; never the torn bytes.
#   platform/instrument-server/tests/wider_killed_saves.sh [build folder, default build/rel]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
build="${1:-$root/build/rel}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QT_QPA_PLATFORM=offscreen QYR_WIDER_RUN=1
export QYR_REGISTRY_ROOT="$scratch/registry" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$XDG_RUNTIME_DIR" "$QYR_REGISTRY_ROOT" && chmod 700 "$XDG_RUNTIME_DIR"
failed=0
run() {
    local binary="$1" filter="$2"
    if "$build/bin/$binary" --gtest_filter="$filter" --gtest_brief=1 > "$scratch/out.txt" 2>&1; then
        echo "right   $binary $filter"
    else
        failed=1
        echo "WRONG   $binary $filter"
        grep -E "Failure|killed at|Which is" "$scratch/out.txt" | head -20
    fi
}
run platform_instrument_server_tests 'OpticsServerFixture.AnAlignmentFileWhoseSaveInPlaceWasKilled*'
run platform_instrument_server_tests 'FegRegsDispatchTest.ARegisterFileWhoseSaveInPlaceWasKilled*'
run imaging_spectrum_tests 'BrukerExport.ADetectorFileWhoseSaveInPlaceWasKilled*'
run platform_bruker_reader_tests 'StandInFile.AFileWhoseSaveInPlaceWasKilled*'
exit $failed
