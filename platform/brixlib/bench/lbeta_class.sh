#!/bin/sh
# The L-beta class's wider run (a development tool, not a test): an element whose L-alpha lies under
# a major's L-beta1 (Ag/Cd, In/Sn, Pd/Ag, Sn/Sb, Sb/Te, W/Au, Ta/Pt) at 1 and 3 % of the mass, and
# the majors pure, at 3e3, 1e4, 3e4 and 1e5 counts on a 130 eV record with detectors of 120, 130
# and 140 eV, rendered outside the library (m=0, where the renderer types both elements' lines) and
# by its simulator (m=1), identified automatically and chosen by hand (brixlib_identification_run
# --spectrum). Prints per pair and count the tally right/undecided/wrong, automatic and by hand,
# and for the pure majors how many carry a "may be present" note (a false note: nothing is there).
# With ROWS=1 the rows that are not right, and the pure rows with a note (on stderr).
#   [JOBS=4] [ROWS=1] [SEEDS=2] [COUNTS="3e3 1e4 3e4 1e5"] lbeta_class.sh BUILD_BIN_DIR
bin=${1:?build bin dir}
export RUN="$bin/brixlib_identification_run" ROWS LD_LIBRARY_PATH="$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
seeds=${SEEDS:-2}
{
  for pair in "47 48 0 1" "49 50 0 1" "46 47 1" "50 51 1" "51 52 1" "74 79 0 1" "73 78 1"; do
    set -- $pair
    major=$1 minor=$2
    shift 2
    for m in "$@"; do
      for n in ${COUNTS:-3e3 1e4 3e4 1e5}; do
        for f in 120 130 140; do
          s=0
          while [ $s -lt "$seeds" ]; do
            seed=$((5000 + 37 * s))
            echo "$major/$minor|pure|$major:1 n=$n f=$f w=130 m=$m s=$seed"
            for t in 0.01 0.03; do
              echo "$major/$minor|$t|$major:$(echo "1 - $t" | bc | sed 's/^\./0./') $minor:$t n=$n f=$f w=130 m=$m s=$seed"
            done
            s=$((s + 1))
          done
        done
      done
    done
  done
} | xargs -P "${JOBS:-4}" -I{} sh -c '
  pair=${1%%|*}; rest=${1#*|}; kind=${rest%%|*}; row=${rest#*|}
  out=$("$RUN" --spectrum "$row" 2>&1)
  a=$(printf "%s\n" "$out" | awk "/^auto/{print \$2; exit}")
  h=$(printf "%s\n" "$out" | awk "/^by hand/{print \$3; exit}")
  # (The automatic notes come before the by-hand line.)
  noted=$(printf "%s\n" "$out" | awk "/^by hand/{exit} /may be present/{c++} END{print c+0}")
  n=${row#*n=}; n=${n%% *}
  echo "$pair $kind $n $a $h $noted"
  if [ -n "$ROWS" ] && { [ "$a" != right ] || [ "$h" != right ] || { [ "$kind" = pure ] && [ "$noted" != 0 ]; }; }; then
    printf "# %s\n%s\n" "$row" "$(printf "%s\n" "$out" | grep -E "^(auto|by hand)|note:")" >&2
  fi' _ {} | awk '{ if ($2 == "pure") { c = $1 " " $3 " pure"; p[c]++; if ($6 > 0) fn[c]++ }
  else { c = $1 " " $3 " " $2; auto[c" "$4]++; hand[c" "$5]++; k[c]++ } } END {
  for (c in k) printf "%s: automatic right %d undecided %d wrong %d; by hand right %d undecided %d wrong %d (of %d)\n", c,
    auto[c" right"], auto[c" undecided"], auto[c" wrong"], hand[c" right"], hand[c" undecided"], hand[c" wrong"], k[c]
  for (c in p) printf "%s: %d of %d with a possibly present note\n", c, fn[c] + 0, p[c] }' | sort
