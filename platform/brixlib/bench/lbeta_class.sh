#!/bin/sh
# The L-beta class's wider run (a development tool, not a test): an element whose L-alpha lies under
# or beside a major's L-beta lines (Ag/Cd, In/Sn, Pd/Ag, Sn/Sb, Sb/Te, W/Au, Ta/Pt, Zr/Nb, Mo/Ru,
# Pt/Au) at 1 and 3 % of the mass, and the majors pure, at 3e3 to 1e7 counts on a 130 eV record
# with detectors of 120, 130 and 140 eV (or those WIDTHS gives), rendered outside the library
# (m=0, where the renderer types both elements' lines) and by its simulator (m=1), identified
# automatically and chosen by hand (brixlib_identification_run --spectrum). Prints per pair and
# count the tally right/undecided/wrong, automatic and by hand; how many automatic rows leave the minor out of the
# composition while a note names it possibly present and yet read the major further from its truth
# than three of its stated errors (false precision: the error does not take in what the named
# element could take); and for the pure majors how many carry a "may be present" note (a false
# note: nothing is there) and how many list an element at any fraction beside the major.
# With ROWS=1 the rows that are not right or falsely precise, and the pure rows with a note or
# another element (on stderr).
#   [JOBS=4] [ROWS=1] [SEEDS=2] [COUNTS="3e3 1e4 3e4 1e5 1e6 1e7"] [WIDTHS="120 130 140"] [PAIRS="47/48 ..."]
#   lbeta_class.sh BUILD_BIN_DIR
bin=${1:?build bin dir}
. "$(dirname "$0")/class_rows.sh"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
export RUN="$bin/brixlib_identification_run" OUT LD_LIBRARY_PATH="$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
seeds=${SEEDS:-2}
# Major/minor and the sources that type both elements' lines (the renderer types no lines of Nb,
# Ru, Pd, Sb or Pt: the simulator's alone there).
pairs="47/48:0,1 49/50:0,1 46/47:1 50/51:1 51/52:1 74/79:0,1 73/78:1 40/41:1 42/44:1 78/79:1"
{
  for item in $pairs; do
    pair=${item%%:*} sources=${item#*:}
    if [ -n "$PAIRS" ] && ! printf " %s " "$PAIRS" | grep -q " $pair "; then
      continue
    fi
    major=${pair%/*} minor=${pair#*/}
    for m in $(echo "$sources" | tr , ' '); do
      for n in ${COUNTS:-3e3 1e4 3e4 1e5 1e6 1e7}; do
        for f in ${WIDTHS:-120 130 140}; do
          s=0
          while [ $s -lt "$seeds" ]; do
            seed=$((5000 + 37 * s))
            echo "$pair|pure|$major:1 n=$n f=$f w=130 m=$m s=$seed"
            for t in 0.01 0.03; do
              echo "$pair|$t|$(with_minor "$major:1" "$minor" "$t") n=$n f=$f w=130 m=$m s=$seed"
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
# Each row judged from its output: the tallies, the false notes and the false precision.
for file in "$OUT"/*; do cat "$file"; echo "@@end"; done | awk -v rows="$ROWS" '
  function symbol(z) { split("40 Zr 41 Nb 42 Mo 44 Ru 46 Pd 47 Ag 48 Cd 49 In 50 Sn 51 Sb 52 Te 73 Ta 74 W 78 Pt 79 Au", t, " ")
                       for (i = 1; i < 30; i += 2) if (t[i] == z) return t[i + 1]; return "?" }
  NR == 1 || head { split($0, h, "|"); pair = h[1]; kind = h[2]; row = h[3]; split(pair, zz, "/"); M = symbol(zz[1]); m = symbol(zz[2])
                    n = row; sub(/.*n=/, "", n); sub(/ .*/, "", n); a = ""; b = ""; noted = 0; others = 0; inside = 0; named = 0; f = ""; e = 0
                    shown = ""; head = 0; hand = 0; next }
  /^@@end/ { prec = 0
             if (kind != "pure") { d = f - (1 - kind); if (d < 0) d = -d; prec = (!inside && named && f != "" && d > 3 * e) ? 1 : 0 }
             if (kind == "pure") { c = pair " " n " pure"; p[c]++; if (noted) fn[c]++; if (others) fo[c]++ }
             else { c = pair " " n " " kind; au[c " " a]++; ha[c " " b]++; k[c]++; if (prec) fp[c]++ }
             if (rows != "" && (a != "right" || b != "right" || prec || (kind == "pure" && (noted || others))))
               printf "# %s%s\n%s", row, prec ? " (falsely precise)" : "", shown > "/dev/stderr"
             head = 1; next }
  /^auto/ { a = $2; shown = shown $0 "\n"
            for (i = 3; i < NF; i++) if ($(i + 1) ~ /^-?[0-9.]+\+\/-/) {
              if ($i == m) inside = 1
              if ($i != M) others++
              if ($i == M) { split($(i + 1), v, "[+]/-"); f = v[1]; e = v[2] } }
            next }
  /^by hand/ { b = $3; hand = 1; shown = shown $0 "\n"; next }
  /note:/ { if (!hand) { if (index($0, "may be present")) noted++; if (index($0, m " may be present")) named = 1 }
            shown = shown $0 "\n" }
  END {
    for (c in k) printf "%s: automatic right %d undecided %d wrong %d; by hand right %d undecided %d wrong %d (of %d); falsely precise %d\n", c,
      au[c " right"], au[c " undecided"], au[c " wrong"], ha[c " right"], ha[c " undecided"], ha[c " wrong"], k[c], fp[c] + 0
    for (c in p) printf "%s: %d of %d with a possibly present note, %d with another element listed\n", c, fn[c] + 0, p[c], fo[c] + 0 }' | sort
