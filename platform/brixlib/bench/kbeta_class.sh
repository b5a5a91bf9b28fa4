#!/bin/sh
# The K-beta class's wider run (a development tool, not a test): a minor element whose K-alpha
# lies under a major's K-beta (Ti/V, V/Cr, Cr/Mn, Mn/Fe, Fe/Co, Co/Ni; 5 % of it beside 3 % of a
# second minor), rendered outside the library (m=0) or by its simulator (m=1), at 3e3, 1e4 and
# 3e4 counts on a 130 eV record with detectors of 122 to 140 eV, identified automatically and
# chosen by hand (brixlib_identification_run --spectrum). Prints the tally right/undecided/wrong
# per count, and with ROWS=1 the rows that are not right (on stderr).
#   [JOBS=4] [ROWS=1] kbeta_class.sh BUILD_BIN_DIR [SEEDS]
bin=${1:?build bin dir}; seeds=${2:-2}
export RUN="$bin/brixlib_identification_run" ROWS
for pair in "22:0.92 23:0.05 24:0.03" "23:0.92 24:0.05 22:0.03" "24:0.92 25:0.05 23:0.03" \
            "25:0.92 26:0.05 24:0.03" "24:0.05 25:0.03 26:0.92" "26:0.92 27:0.05 25:0.03" \
            "27:0.92 28:0.05 26:0.03"; do
  for n in 3e3 1e4 3e4; do
    for f in 122 126 130 136 140; do
      for m in 0 1; do
        s=0
        while [ $s -lt "$seeds" ]; do
          echo "$pair n=$n f=$f w=130 m=$m s=$((5000 + 37 * s))"
          s=$((s + 1))
        done
      done
    done
  done
done | xargs -P "${JOBS:-4}" -I{} sh -c '
  out=$("$RUN" --spectrum "$1" 2>&1)
  a=$(printf "%s\n" "$out" | awk "/^auto/{print \$2; exit}")
  h=$(printf "%s\n" "$out" | awk "/^by hand/{print \$3; exit}")
  n=${1#*n=}; n=${n%% *}
  echo "$n $a $h"
  if [ -n "$ROWS" ] && { [ "$a" != right ] || [ "$h" != right ]; }; then
    printf "# %s\n%s\n" "$1" "$(printf "%s\n" "$out" | grep -E "^(auto|by hand)|note:")" >&2
  fi' _ {} | awk '{auto[$1" "$2]++; hand[$1" "$3]++; n[$1]++} END {
  for (c in n) printf "%s counts: automatic right %d undecided %d wrong %d; by hand right %d undecided %d wrong %d (of %d)\n", c,
    auto[c" right"], auto[c" undecided"], auto[c" wrong"], hand[c" right"], hand[c" undecided"], hand[c" wrong"], n[c] }'
