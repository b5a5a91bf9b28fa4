#!/usr/bin/env bash
# Compile cost of a build, read from its .ninja_log:
#   scripts/build-report.sh [BUILD_DIR] [--top N]
# prints the total compile core-seconds, the number of translation units (objects and
# precompiled headers), the N slowest units (20 by default) and the sum per target.
# Each unit counts once, with its latest compile. For the figures of a clean build, build into a
# fresh folder with ccache off (CCACHE_DISABLE=1); with ccache on, hits show as near-zero units.
set -euo pipefail

build=""
top=20
while [ $# -gt 0 ]; do
    case "$1" in
        --top) top="$2"; shift 2 ;;
        -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) build="$1"; shift ;;
    esac
done
build="${build:-build/test-unity}"
log="$build/.ninja_log"
if [ ! -f "$log" ]; then
    echo "error: no .ninja_log in '$build' (build it with Ninja first)" >&2
    exit 1
fi

# Units the build still has (a reconfigured build leaves old units in the log): ninja lists them.
current=$(mktemp)
trap 'rm -f "$current"' EXIT
if command -v ninja >/dev/null && [ -f "$build/build.ninja" ]; then
    ninja -C "$build" -t targets all 2>/dev/null | sed -n 's/^\([^:]*\.\(o\|gch\)\): .*/\1/p' > "$current"
fi

awk -F '\t' -v top="$top" '
    FILENAME == ARGV[1] { known[$0] = 1; have_known = 1; next }
    /^#/ { next }
    NF >= 4 && ($4 ~ /\.o$/ || $4 ~ /\.gch$/) && (!have_known || ($4 in known)) {
        # Later lines of the log are later builds: keep the latest compile of each output.
        secs[$4] = ($2 - $1) / 1000.0
    }
    END {
        n = 0; total = 0
        for (o in secs) {
            n++; total += secs[o]
            t = o
            if (match(t, /CMakeFiles\/[^\/]+\.dir\//)) {
                t = substr(t, RSTART + 11, RLENGTH - 11 - 5)
            } else {
                t = "(other)"
            }
            per[t] += secs[o]; units[t]++
        }
        printf "compile core-seconds: %.1f\n", total
        printf "translation units:    %d\n", n
        if (n > 0) printf "mean per unit:        %.2f s\n", total / n
        printf "\nslowest units (s):\n"
        cmd = "sort -t \"\t\" -k1,1gr | head -n " top
        for (o in secs) printf "%.1f\t%s\n", secs[o], o | cmd
        close(cmd)
        printf "\nper target (s, units):\n"
        cmd = "sort -t \"\t\" -k1,1gr"
        for (t in per) printf "%.1f\t%d\t%s\n", per[t], units[t], t | cmd
        close(cmd)
    }
' "$current" "$log"
