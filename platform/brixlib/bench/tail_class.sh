#!/bin/sh
# The line-tail class's wider run (a development tool, not a test): a light minor element whose K
# line lies below a major's, in the reach of the major's low-energy tail (Mg in Al-7Si, Al in Si,
# Na in Mg) at 0.5, 1 and 3 % of the mass, and the majors without it, at 3e3, 1e4, 3e4 and 1e5
# counts on a 130 eV record with detectors of 130 to 180 eV, rendered outside the library (m=0) and
# by its simulator (m=1), identified automatically and chosen by hand (brixlib_identification_run
# --spectrum). Prints per specimen and count the tally right/undecided/wrong, automatic and by hand,
# and for the specimens without the minor how many carry a "may be present" note naming it (a false
# note). With ROWS=1 the rows that are not right, and those false notes (on stderr).
#   [JOBS=4] [ROWS=1] [SEEDS=2] [COUNTS="3e3 1e4 3e4 1e5"] [WIDTHS="130 150 165 180"] tail_class.sh BUILD_BIN_DIR
bin=${1:?build bin dir}
. "$(dirname "$0")/class_rows.sh"
export RUN="$bin/brixlib_identification_run" ROWS LD_LIBRARY_PATH="$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
seeds=${SEEDS:-2}
{
  # major part, minor, the rest
  for item in "13:0.93 14:0.07|12" "14:1|13" "12:1|11"; do
    base=${item%%|*} minor=${item#*|}
    label=$(echo "$base" | tr " " "+")/$minor
    for m in 0 1; do
      for n in ${COUNTS:-3e3 1e4 3e4 1e5}; do
        for f in ${WIDTHS:-130 150 165 180}; do
          s=0
          while [ $s -lt "$seeds" ]; do
            seed=$((5000 + 37 * s))
            echo "$label|none|$minor|$base n=$n f=$f w=130 m=$m s=$seed"
            for t in 0.005 0.01 0.03; do
              # The minor takes its share from the first (major) element.
              echo "$label|$t|$minor|$(with_minor "$base" "$minor" "$t") n=$n f=$f w=130 m=$m s=$seed"
            done
            s=$((s + 1))
          done
        done
      done
    done
  done
} | xargs -P "${JOBS:-4}" -I{} sh -c '
  item=${1%%|*}; rest=${1#*|}; kind=${rest%%|*}; rest=${rest#*|}; minor=${rest%%|*}; row=${rest#*|}
  out=$("$RUN" --spectrum "$row" 2>&1)
  a=$(printf "%s\n" "$out" | awk "/^auto/{print \$2; exit}")
  h=$(printf "%s\n" "$out" | awk "/^by hand/{print \$3; exit}")
  sym=$(printf "%s\n" "$out" | awk -v z="$minor" "BEGIN{split(\"H He Li Be B C N O F Ne Na Mg Al Si\", s, \" \"); print s[z]}")
  noted=$(printf "%s\n" "$out" | awk -v s="$sym" "/^by hand/{exit} index(\$0, \"note: \" s \" may be present\"){c++} END{print c+0}")
  n=${row#*n=}; n=${n%% *}
  echo "$item $kind $n $a $h $noted"
  if [ -n "$ROWS" ] && { [ "$a" != right ] || [ "$h" != right ] || { [ "$kind" = none ] && [ "$noted" != 0 ]; }; }; then
    printf "# %s\n%s\n" "$row" "$(printf "%s\n" "$out" | grep -E "^(auto|by hand)|note:")" >&2
  fi' _ {} | awk '{ c = $1 " " $3 " " $2; auto[c" "$4]++; hand[c" "$5]++; k[c]++; if ($2 == "none" && $6 > 0) fn[c]++ } END {
  for (c in k) printf "%s: automatic right %d undecided %d wrong %d; by hand right %d undecided %d wrong %d (of %d)%s\n", c,
    auto[c" right"], auto[c" undecided"], auto[c" wrong"], hand[c" right"], hand[c" undecided"], hand[c" wrong"], k[c],
    c ~ / none$/ ? sprintf("; %d with the minor named", fn[c] + 0) : "" }' | sort
