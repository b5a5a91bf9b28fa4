#!/bin/sh
# The K-beta class's wider run (a development tool, not a test): a minor element whose K-alpha
# lies under a major's K-beta (Ti/V, V/Cr, Cr/Mn, Mn/Fe, Fe/Co, Co/Ni), rendered outside the library
# (m=0) or by its simulator (m=1), at 3e3, 1e4 and 3e4 counts on a 130 eV record with detectors of
# 120 to 140 eV, identified automatically and chosen by hand (brixlib_identification_run
# --spectrum). Three parts:
#   ternary: 5 % of the minor beside 3 % of a second minor (detectors of 122-140 eV);
#   binary:  1, 3 and 5 % of the minor alone in the major;
#   lbeta:   3 % of an element whose L-alpha lies under a major's L-beta (Pd/Ag, Ag/Cd, In/Sn; Au
#            under W L-beta, Pt under Ta L-beta).
# Prints the tally right/undecided/wrong per part and count, and with ROWS=1 the rows that are not
# right (on stderr).
#   [JOBS=4] [ROWS=1] [PARTS="ternary binary lbeta"] kbeta_class.sh BUILD_BIN_DIR [SEEDS]
bin=${1:?build bin dir}; seeds=${2:-2}
. "$(dirname "$0")/class_rows.sh"
export RUN="$bin/brixlib_identification_run" ROWS
parts=${PARTS:-ternary binary lbeta}
rows() {   # part, fraction list, widths[, sources]
  for n in 3e3 1e4 3e4; do
    for f in $3; do
      for m in ${4:-0 1}; do
        s=0
        while [ $s -lt "$seeds" ]; do
          echo "$1|$2 n=$n f=$f w=130 m=$m s=$((5000 + 37 * s))"
          s=$((s + 1))
        done
      done
    done
  done
}
{
  for part in $parts; do
    case $part in
    ternary)
      for pair in "22:0.92 23:0.05 24:0.03" "23:0.92 24:0.05 22:0.03" "24:0.92 25:0.05 23:0.03" \
                  "25:0.92 26:0.05 24:0.03" "24:0.05 25:0.03 26:0.92" "26:0.92 27:0.05 25:0.03" \
                  "27:0.92 28:0.05 26:0.03"; do
        rows ternary "$pair" "122 126 130 136 140"
      done ;;
    binary)
      for z in 22 23 24 25 26 27; do
        for t in 0.01 0.03 0.05; do
          rows binary "$(with_minor "$z:1" "$((z + 1))" "$t")" "120 126 130 134 140"
        done
      done ;;
    lbeta)
      for pair in "47:0.97 48:0.03" "49:0.97 50:0.03" "74:0.97 79:0.03"; do
        rows lbeta "$pair" "120 130 140"
      done
      # (The renderer types no lines of palladium or platinum: the simulator's alone.)
      for pair in "46:0.97 47:0.03" "73:0.97 78:0.03"; do
        rows lbeta "$pair" "120 130 140" 1
      done ;;
    esac
  done
} | xargs -P "${JOBS:-4}" -I{} sh -c '
  part=${1%%|*}; row=${1#*|}
  out=$("$RUN" --spectrum "$row" 2>&1)
  a=$(printf "%s\n" "$out" | awk "/^auto/{print \$2; exit}")
  h=$(printf "%s\n" "$out" | awk "/^by hand/{print \$3; exit}")
  n=${row#*n=}; n=${n%% *}
  echo "$part $n $a $h"
  if [ -n "$ROWS" ] && { [ "$a" != right ] || [ "$h" != right ]; }; then
    printf "# %s\n%s\n" "$row" "$(printf "%s\n" "$out" | grep -E "^(auto|by hand)|note:")" >&2
  fi' _ {} | awk '{c = $1 " " $2; auto[c" "$3]++; hand[c" "$4]++; n[c]++} END {
  for (c in n) printf "%s counts: automatic right %d undecided %d wrong %d; by hand right %d undecided %d wrong %d (of %d)\n", c,
    auto[c" right"], auto[c" undecided"], auto[c" wrong"], hand[c" right"], hand[c" undecided"], hand[c" wrong"], n[c] }' | sort
