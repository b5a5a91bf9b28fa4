#!/bin/sh
# The in-place class's wider run (a development tool, not a test): a light element whose K lines
# lie on a heavier element's L or M lines, the heavier one with lines of its own elsewhere (S K on
# Mo L, Mo K at 17.5 keV; S K on Pb M, Pb L at 10.5 keV; P K on Zr L, Zr K at 15.7 keV; Si K on
# W M and on Ta M, their L lines at 8-9 keV). For each pair: the heavy element in a matrix without
# the light one, with 0.5 % of it beside (1-3 % of Si), and their compound (MoS2, PbS, ZrP2O7,
# WSi2, TaSi2; mass fractions from the formula), at 1e4, 1e5 and 1e6 counts on a 130 eV record with detectors of 130 and 140 eV, rendered outside
# the library (m=0) and by its simulator (m=1), identified automatically and chosen by hand
# (brixlib_identification_run --spectrum). Prints per pair, kind and count the tally
# right/undecided/wrong, automatic and by hand, and how many automatic readings name one element
# possibly present in the other's place. With ROWS=1 the rows that are not right or carry such a
# note (on stderr).
#   [JOBS=4] [ROWS=1] [SEEDS=3] [COUNTS="1e4 1e5 1e6"] inplace_class.sh BUILD_BIN_DIR
bin=${1:?build bin dir}
export RUN="$bin/brixlib_identification_run" ROWS LD_LIBRARY_PATH="$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
seeds=${SEEDS:-3}
# pair|kind|composition
specimens="S/Mo|without|24:0.18 26:0.70 28:0.10 42:0.02
S/Mo|without|14:0.01 24:0.17 25:0.02 26:0.655 28:0.12 42:0.025
S/Mo|beside|24:0.18 26:0.695 28:0.10 42:0.02 16:0.005
S/Mo|compound|16:0.4006 42:0.5994
S/Pb|without|82:1
S/Pb|beside|82:0.995 16:0.005
S/Pb|compound|16:0.1340 82:0.8660
P/Zr|without|40:1
P/Zr|beside|40:0.995 15:0.005
P/Zr|compound|8:0.4224 15:0.2336 40:0.3440
Si/W|without|74:1
Si/W|beside|74:0.97 14:0.03
Si/W|compound|14:0.2340 74:0.7660
Si/Ta|without|73:1
Si/Ta|beside|73:0.99 14:0.01
Si/Ta|compound|14:0.2369 73:0.7631"
printf '%s\n' "$specimens" | while IFS='|' read -r pair kind row; do
  for n in ${COUNTS:-1e4 1e5 1e6}; do
    for f in 130 140; do
      for m in 0 1; do
        s=0
        while [ $s -lt "$seeds" ]; do
          echo "$pair|$kind|$row n=$n f=$f w=130 m=$m s=$((6000 + 41 * s))"
          s=$((s + 1))
        done
      done
    done
  done
done | xargs -P "${JOBS:-4}" -I{} sh -c '
  pair=${1%%|*}; rest=${1#*|}; kind=${rest%%|*}; row=${rest#*|}
  out=$("$RUN" --spectrum "$row" 2>&1)
  a=$(printf "%s\n" "$out" | awk "/^auto/{print \$2; exit}")
  h=$(printf "%s\n" "$out" | awk "/^by hand/{print \$3; exit}")
  p=$(printf "%s\n" "$out" | awk "/^by hand/{exit} /in place of/{print 1; exit}")
  n=${row#*n=}; n=${n%% *}
  echo "$pair $kind $n $a $h ${p:-0}"
  if [ -n "$ROWS" ] && { [ "$a" != right ] || [ "$h" != right ] || [ -n "$p" ]; }; then
    printf "# %s\n%s\n" "$row" "$(printf "%s\n" "$out" | grep -E "^(auto|by hand)|in place of")" >&2
  fi' _ {} | awk '{c = $1 " " $2 " " $3; auto[c" "$4]++; hand[c" "$5]++; n[c]++; p[c] += $6} END {
  for (c in n) printf "%s counts: automatic %d/%d/%d, by hand %d/%d/%d (of %d), in place named %d\n", c,
    auto[c" right"], auto[c" undecided"], auto[c" wrong"], hand[c" right"], hand[c" undecided"], hand[c" wrong"], n[c], p[c] }' | sort
