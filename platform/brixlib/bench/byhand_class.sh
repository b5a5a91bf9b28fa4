#!/bin/sh
# The chosen-by-hand class's wider run (a development tool, not a test): a major and a neighbour
# whose lines lie under or beside the major's (W/Au, Ta/Pt, Ag/Cd, In/Sn, Fe/Mn, Cr/Mn, Ti/V) at
# 0, 1 and 3 % of the mass, 3e3 to 1e6 counts on a 130 eV record, rendered outside the library
# (m=0) and by its simulator (m=1; Ta/Pt by the simulator alone), quantified on the elements of
# the truth (brixlib_identification_run --spectrum, its "by hand" line). Prints per pair and share
# the tally right/undecided/wrong, how many rows with the neighbour present read it not detected
# while its lines stand 4.5 deviations on the counts or more, and how many rows without it name it
# undecided ("cannot be told from").
#   [JOBS=4] [SEEDS=2] [COUNTS="3e3 1e4 3e4 1e5 1e6"] byhand_class.sh BUILD_BIN_DIR
bin=${1:?build bin dir}
. "$(dirname "$0")/class_rows.sh"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
export RUN="$bin/brixlib_identification_run" OUT LD_LIBRARY_PATH="$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
for item in 74/79:0,1 73/78:1 47/48:0,1 49/50:0,1 26/25:0,1 24/25:0,1 22/23:0,1; do
  pair=${item%%:*} major=${item%%/*} minor=${pair#*/}
  for m in $(echo "${item#*:}" | tr , ' '); do
    for n in ${COUNTS:-3e3 1e4 3e4 1e5 1e6}; do
      s=0
      while [ $s -lt "${SEEDS:-2}" ]; do
        for t in 0 0.01 0.03; do
          echo "$(with_minor "$major:1" "$minor" "$t") n=$n f=130 w=130 m=$m s=$((5000 + 37 * s))"
        done
        s=$((s + 1))
      done
    done
  done
done | xargs -P "${JOBS:-4}" -I{} sh -c '
  key=$(printf "%s" "$1" | tr " :" "_=")
  { printf "%s\n" "$1"; "$RUN" --spectrum "$1" 2>&1 | sed -n "/^by hand/,\$p"; } > "$OUT/$key"' _ {}
for file in "$OUT"/*; do cat "$file"; echo "@@end"; done | awk '
  /^[0-9]+:/ { split($1, a, ":"); split($2, b, ":"); key = a[1] "/" b[1] " " b[2]; share = b[2] + 0; outcome = ""; nd = 0; told = 0; stand = 0; seen = 0; next }
  /^by hand/ { outcome = $3; next }
  /is not detected/ { nd = 1 }
  /cannot be told from/ { told = 1 }
  /stands .* deviations/ { if (!seen || $3 + 0 < stand) stand = $3 + 0; seen = 1 }   # the minor: the weaker
  /^@@end/ { k[key]++; o[key " " outcome]++
             if (share > 0 && nd && stand >= 4.5) false_nd[key]++
             if (share == 0 && told) false_told[key]++ }
  END { for (c in k) printf "%s: right %d undecided %d wrong %d (of %d); not detected while standing %d; absent named undecided %d\n", c,
          o[c " right"], o[c " undecided"], o[c " wrong"], k[c], false_nd[c] + 0, false_told[c] + 0 }' | sort -n
