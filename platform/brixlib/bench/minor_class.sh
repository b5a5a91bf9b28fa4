#!/bin/sh
# The minor-element class's wider run (a development tool, not a test): a light or 3d minor element
# (Na, Mg, Al, Si, P, S, K, Ca, Ti, Mn) at 0.3 to 2 % of the mass in a common major (Al, Al-7Si, Fe,
# Cu, Ni), and the majors alone, at 3e3 to 3e5 counts on detectors of 120 to 180 eV against a
# 130 eV record, rendered outside the library (m=0) and by its simulator (m=1), identified
# automatically and chosen by hand (brixlib_identification_run --spectrum), each judged against the
# composition it was made from: right, undecided (the minor named possibly present, or another
# fault the result names) or wrong (an element lost or invented without a word). The full grid
# holds 2,538 minor rows; every STRIDE-th of them is run (STRIDE=1 all; the default 7, prime to the
# grid's sides, keeps every value of every side). Prints per major, source and count the tallies,
# and for the minor rows how far the minor stands by the judge's count (the counts expected) in
# those lost; for the majors alone how many carry a "may be present" note at all (a false note).
# With ROWS=1 the rows that are not right, and the majors' notes, on stderr.
# MAJORS (";"-separated compositions, "z:w z:w"), MINORS and FRACTIONS replace the grid's sides.
#   [JOBS=4] [ROWS=1] [STRIDE=7] [SEED=5000] [COUNTS="3e3 3e4 3e5"] [WIDTHS="120 150 180"] minor_class.sh BUILD_BIN_DIR
bin=${1:?build bin dir}
. "$(dirname "$0")/class_rows.sh"
export RUN="$bin/brixlib_identification_run" ROWS LD_LIBRARY_PATH="$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
stride=${STRIDE:-7}
seed=${SEED:-5000}
{
  i=0
  # major part (the minor takes its share from the first element)
  majors=${MAJORS:-"13:1;13:0.93 14:0.07;26:1;29:1;28:1"}
  IFS=";"
  set -- $majors
  unset IFS
  for base in "$@"; do
    label=$(echo "$base" | tr " " "+")
    for m in 0 1; do
      for n in ${COUNTS:-3e3 3e4 3e5}; do
        for f in ${WIDTHS:-120 150 180}; do
          echo "$label|none|0|$base n=$n f=$f w=130 m=$m s=$seed"
          for minor in ${MINORS:-11 12 13 14 15 16 19 20 22 25}; do
            case " $base " in *" $minor:"*) continue ;; esac
            for t in ${FRACTIONS:-0.003 0.01 0.02}; do
              i=$((i + 1))
              [ $((i % stride)) -eq 0 ] || continue
              echo "$label|$t|$minor|$(with_minor "$base" "$minor" "$t") n=$n f=$f w=130 m=$m s=$((seed + i))"
            done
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
  notes=$(printf "%s\n" "$out" | awk "/^by hand/{exit} /note: .* may be present/{c++} END{print c+0}")
  sym=$(printf "%s\n" "$out" | awk -v z="$minor" "BEGIN{split(\"H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br Kr Rb Sr Y Zr Nb Mo\", s, \" \"); print s[z]}")
  stands=$(printf "%s\n" "$out" | awk -v s="$sym" "\$1 == s && \$2 == \"stands\" {print \$3; exit}")
  n=${row#*n=}; n=${n%% *}
  m=${row#*m=}; m=${m%% *}
  echo "$item m$m $kind $n $a $h $notes ${stands:-0}"
  if [ -n "$ROWS" ] && { [ "$a" != right ] || [ "$h" != right ] || { [ "$kind" = none ] && [ "$notes" != 0 ]; }; }; then
    printf "# %s\n%s\n" "$row" "$(printf "%s\n" "$out" | grep -E "^(auto|by hand)|note:|stands")" >&2
  fi' _ {} | awk '{
  c = $1 " " $2 " " $4 (($3 == "none") ? " none" : " minor")
  auto[c" "$5]++; hand[c" "$6]++; k[c]++
  if ($3 == "none" && $7 > 0) fn[c]++
  if ($3 != "none" && $5 == "wrong") lost[c] = lost[c] sprintf(" %s", $8)
  ta[$3 == "none" ? "none" : "minor", $5]++; th[$3 == "none" ? "none" : "minor", $6]++
  if ($3 == "none" && $7 > 0) fnall++
} END {
  for (c in k) printf "%s: automatic %d/%d/%d, by hand %d/%d/%d (of %d)%s%s\n", c,
    auto[c" right"], auto[c" undecided"], auto[c" wrong"], hand[c" right"], hand[c" undecided"], hand[c" wrong"], k[c],
    c ~ / none$/ ? sprintf("; %d with a may-be-present note", fn[c] + 0) : "", lost[c] != "" ? "; wrong where the minor stands" lost[c] : ""
  for (s in th) split(s, x, SUBSEP)
  printf "ALL minor rows: automatic %d/%d/%d, by hand %d/%d/%d\n", ta["minor", "right"], ta["minor", "undecided"], ta["minor", "wrong"],
    th["minor", "right"], th["minor", "undecided"], th["minor", "wrong"]
  printf "ALL majors alone: automatic %d/%d/%d, by hand %d/%d/%d; %d with a may-be-present note\n", ta["none", "right"],
    ta["none", "undecided"], ta["none", "wrong"], th["none", "right"], th["none", "undecided"], th["none", "wrong"], fnall + 0
}' | sort
