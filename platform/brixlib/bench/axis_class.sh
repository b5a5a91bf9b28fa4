#!/bin/sh
# The energy axis class's wider run (a development tool, not a test): Fe2O3, zirconia, CaTiO3,
# Al-3Mg-2Si and a 316 steel on axes 0, +/-30, +/-80, +/-130 and +/-200 eV off their record with the
# dispersion 0, +/-1 and +/-3 % off, at 10^4 and 10^5 counts, rendered outside the library (m=0) and
# by its simulator (m=1), identified automatically (brixlib_identification_run --spectrum). Prints
# the tally right/undecided/wrong per class of axis: within what a detector moves (|offset| <= 30 eV,
# dispersion <= 1 %), 80 eV off, and beyond (130 eV or more, or 3 %). A row that names an element
# the specimen does not hold is wrong even where another note (ice, say) calls it undecided.
# With ROWS=1 the rows themselves (on stderr); COUNTS the totals (default "1e4 1e5"), OFFSETS and
# GAINS a part of the table (default every offset and dispersion above), SPECIMENS other specimens
# (";" between them, each "Z:w ..."; WIDER=1: the wider set below), SEED the seed (s=, default the
# runner's). The library is the one in BUILD_BIN_DIR (so that a frozen build's runner takes its own).
#   [JOBS=8] [ROWS=1] [COUNTS="1e4 1e5 1e6"] [OFFSETS="130 -130"] [GAINS="0.03"] axis_class.sh BUILD_BIN_DIR
# The wider set: Ti-6Al-4V, brass, Al2O3, SrTiO3, a Ni-Cr alloy, MoS2, SiO2, WSi2, Cu, BaTiO3.
#   WIDER=1 OFFSETS="25 -40 100 -150 300" GAINS="0 0.02 -0.04" COUNTS="3e3 1e6" axis_class.sh BUILD_BIN_DIR
# AXES gives offset:dispersion pairs in place of the grid; the 10^6-count set (110 spectra):
#   AXES="200:-0.03 -200:0.03 -130:0.03 130:-0.03 0:-0.03 0:0.03 200:0 -200:0 0:0 30:0.01 -30:-0.01" \
#   COUNTS=1e6 axis_class.sh BUILD_BIN_DIR
bin=${1:?build bin dir}
export RUN="$bin/brixlib_identification_run" LD_LIBRARY_PATH="$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
specimens="8:0.3006 26:0.6994;8:0.2597 40:0.7403;8:0.3530 20:0.2948 22:0.3522;12:0.03 13:0.95 14:0.02;14:0.01 24:0.17 25:0.02 26:0.655 28:0.12 42:0.025"
[ -n "$WIDER" ] && specimens="13:0.06 22:0.90 23:0.04;29:0.70 30:0.30;8:0.4707 13:0.5293;8:0.2616 22:0.2609 38:0.4775;24:0.20 28:0.80;\
16:0.4006 42:0.5994;8:0.5326 14:0.4674;14:0.2340 74:0.7660;29:1.0;8:0.2058 22:0.2053 56:0.5889"
specimens=${SPECIMENS:-$specimens}
echo "$specimens" | tr ';' '\n' | while read -r sp; do
  if [ -n "$AXES" ]; then axes=$AXES; else
    axes=$(for d in ${OFFSETS:-0 30 -30 80 -80 130 -130 200 -200}; do for g in ${GAINS:-0 0.01 -0.01 0.03 -0.03}; do echo "$d:$g"; done; done)
  fi
  for a in $axes; do
    d=${a%%:*} g=${a#*:}
    for n in ${COUNTS:-1e4 1e5}; do
      for m in 0 1; do echo "$sp n=$n d=$d g=$g m=$m${SEED:+ s=$SEED}"; done
    done
  done
done | xargs -P "${JOBS:-8}" -I{} sh -c 'o=$("$RUN" --spectrum "$1" 2>&1 | grep -E "^auto" | head -1); echo "$1 :: $o"' _ {} |
  tee ${ROWS:+/dev/stderr} | awk -F' :: ' '{
    match($1, /d=[-0-9]+/); d = substr($1, RSTART + 2, RLENGTH - 2) + 0; if (d < 0) d = -d
    match($1, /g=[-0-9.]+/); g = substr($1, RSTART + 2, RLENGTH - 2) + 0; if (g < 0) g = -g
    c = d <= 30 && g <= 0.01 ? "within a detector" : (d <= 80 && g <= 0.01 ? "80 eV off" : "beyond a detector")
    split($2, b, " +"); o = b[2]; if (o == "undecided" && $2 ~ /invented/) o = "wrong"
    t[c " " o]++; s[c] = 1 }
  END { for (c in s) printf "%s: right %d undecided %d wrong %d\n", c, t[c " right"], t[c " undecided"], t[c " wrong"] }'
