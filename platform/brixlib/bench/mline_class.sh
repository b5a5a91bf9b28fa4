#!/bin/sh
# The heavy lines' trace class's wider run (a development tool, not a test): a light element (Si,
# P, S, Cl, Ti) at 0.5 to 3 % of the mass in a heavy host (Hf, Ta, W, Re, Pt, Au, Pb, Bi), whose
# K-alpha lies under or beside the host's M lines or L-alpha, and the hosts pure, at 1e4 to 1e6
# counts on a 130 eV record with detectors of 125 and 140 eV (or those WIDTHS gives), rendered
# outside the library (m=0, where the renderer types both elements' lines) and by its simulator
# (m=1), identified automatically and chosen by hand (brixlib_identification_run --spectrum), each
# judged against the composition it was made from. Prints per host, light element and count the
# tally right/undecided/wrong, automatic and by hand; and for the pure hosts how many carry a
# "may be present" note or list another element (a false finding: nothing else is there).
# With ROWS=1 the rows that are not right, and the pure rows with a note or another element (on
# stderr).
#   [JOBS=4] [ROWS=1] [SEEDS=1] [COUNTS="1e4 1e5 1e6"] [WIDTHS="125 140"] [FRACTIONS="0.005 0.01 0.03"]
#   [HOSTS="72 73 74 75 78 79 82 83"] [LIGHTS="14 15 16 17 22"] mline_class.sh BUILD_BIN_DIR
bin=${1:?build bin dir}
. "$(dirname "$0")/class_rows.sh"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
export RUN="$bin/brixlib_identification_run" OUT LD_LIBRARY_PATH="$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
seeds=${SEEDS:-1}
# The renderer types Ta, W, Au and Pb of these hosts and Si, P, S and Ti of these light elements.
typed=" 73 74 79 82 14 15 16 22 "
{
  for host in ${HOSTS:-72 73 74 75 78 79 82 83}; do
    for m in 0 1; do
      if [ $m = 0 ] && ! printf "%s" "$typed" | grep -q " $host "; then continue; fi
      for n in ${COUNTS:-1e4 1e5 1e6}; do
        for f in ${WIDTHS:-125 140}; do
          s=0
          while [ $s -lt "$seeds" ]; do
            seed=$((7100 + 41 * s))
            echo "$host/0|pure|$host:1 n=$n f=$f w=130 m=$m s=$seed"
            for light in ${LIGHTS:-14 15 16 17 22}; do
              if [ $m = 0 ] && ! printf "%s" "$typed" | grep -q " $light "; then continue; fi
              for t in ${FRACTIONS:-0.005 0.01 0.03}; do
                echo "$host/$light|$t|$(with_minor "$host:1" "$light" "$t") n=$n f=$f w=130 m=$m s=$seed"
              done
            done
            s=$((s + 1))
          done
        done
      done
    done
  done
} | xargs -P "${JOBS:-4}" -I{} sh -c '
  key=$(printf "%s" "$1" | tr " |/:" "_+-=")
  { printf "%s\n" "$1"; "$RUN" --spectrum "${1##*|}" 2>&1; } > "$OUT/$key"' _ {}
for file in "$OUT"/*; do cat "$file"; echo "@@end"; done | awk -v rows="$ROWS" '
  function symbol(z) { split("14 Si 15 P 16 S 17 Cl 22 Ti 72 Hf 73 Ta 74 W 75 Re 78 Pt 79 Au 82 Pb 83 Bi", t, " ")
                       for (i = 1; i < 40; i += 2) if (t[i] == z) return t[i + 1]; return "?" }
  NR == 1 || head { split($0, h, "|"); pair = h[1]; kind = h[2]; row = h[3]; split(pair, zz, "/"); M = symbol(zz[1])
                    n = row; sub(/.*n=/, "", n); sub(/ .*/, "", n); src = row; sub(/.*m=/, "", src); sub(/ .*/, "", src)
                    a = ""; b = ""; noted = 0; others = 0; shown = ""; head = 0; hand = 0; next }
  /^@@end/ { if (kind == "pure") { c = M " " n " m=" src " pure"; p[c]++; if (noted) fn[c]++; if (others) fo[c]++ }
             else { c = M "/" symbol(zz[2]) " " n " " kind " m=" src; au[c " " a]++; ha[c " " b]++; k[c]++
                    ta[a]++; tb[b]++ }
             if (rows != "" && (a != "right" || b != "right" || (kind == "pure" && (noted || others))))
               printf "# %s\n%s", row, shown > "/dev/stderr"
             head = 1; next }
  /^auto/ { a = $2; shown = shown $0 "\n"
            for (i = 3; i < NF; i++) if ($(i + 1) ~ /^-?[0-9.]+\+\/-/ && $i != M) others++
            next }
  /^by hand/ { b = $3; hand = 1; shown = shown $0 "\n"; next }
  /note:/ { if (!hand && index($0, "may be present")) noted++; shown = shown $0 "\n" }
  END {
    for (c in k) printf "%s: automatic %d/%d/%d; by hand %d/%d/%d (of %d)\n", c,
      au[c " right"], au[c " undecided"], au[c " wrong"], ha[c " right"], ha[c " undecided"], ha[c " wrong"], k[c]
    for (c in p) printf "%s: %d of %d with a possibly present note, %d with another element listed\n", c, fn[c] + 0, p[c], fo[c] + 0
    printf "all traces: automatic %d/%d/%d; by hand %d/%d/%d\n", ta["right"], ta["undecided"], ta["wrong"], tb["right"], tb["undecided"], tb["wrong"] }' | sort
