#!/bin/sh
# The artefact class's wider run (a development tool, not a test): pure Al, Si, Fe and Cu,
# Ti-6Al-4V, a 316 steel and a Na-Mg-Al-Si-K-Ca-Fe-O mineral at 1e5 and 1e6 counts, with pile-up
# of 0 to 5 % of the events (lines and continuum, the renderer's) and escape peaks at 0.5 to 2 % of
# iron's K-alpha, rendered outside the library (m=0) or by its simulator with the artefacts added
# outside it (m=1), judged strictly (x=1: no element beyond the truth at any fraction, every
# fraction within 0.02 or three errors), identified automatically and chosen by hand
# (brixlib_identification_run --spectrum). Prints the tally right/undecided/wrong, automatic and by
# hand, and with ROWS=1 the rows that are not right (on stderr).
# With CLASS=low, the class of low-energy structure instead: titanium, vanadium and chromium and
# their alloys, whose L lines lie among carbon's, nitrogen's and oxygen's K lines, at 1e5 to 3e6
# counts, without artefacts and with escape peaks and pile-up, both sources, judged strictly (no
# element beyond the truth at any fraction, 0.000 included).
# With CLASS=light, compounds of the light elements whose K lines lie there: SiC, Cr3C2, Al2O3,
# V2O5, TiO2, TiN, BN and MgO (mass fractions from their formulas) at 1e4 to 3e6 counts, likewise
# (BN from the simulator only: the renderer types no lines of boron).
# With CLASS=lowwide, beside them: pure Mn and Fe, Ti-10V, Cr-20Mn, TiC, VN and Cr2O3 at 1e5 to 1e7
# counts, likewise.
# With CLASS=lightwide, other carbides, nitrides and oxides of titanium to zinc: VC, CrN, Cr2N,
# Fe3C, TiO, V2O3, MnO, Fe2O3, CoO, NiO, CuO and ZnO (mass fractions from their formulas) at 1e5 to
# 1e7 counts, likewise.
# With CLASS=window, ice on the detector's window that its record does not describe (0.1 to 1 um):
# albite, MgO, Si3N4, the mineral, SiC and BN at 1e4 to 1e7 counts, without artefacts, both
# sources (BN from the simulator only), judged strictly: every light fraction measured within 0.02
# or three errors, or the composition undecided by its note; a fraction low by the ice with no
# word is wrong.
#   [JOBS=4] [ROWS=1] [SEEDS=2] [CLASS=low|lowwide|light|lightwide|window] pileup_class.sh BUILD_BIN_DIR
bin=${1:?build bin dir}
export RUN="$bin/brixlib_identification_run" ROWS
seeds=${SEEDS:-2}
# grid SPECIMENS COUNTS ARTEFACTS: every specimen (one a line, "Z:fraction ..."), at each count, with
# each artefact setting (one a line), from both sources and $seeds seeds, judged strictly. The
# renderer types no lines of boron: a specimen of boron from the simulator only.
grid() {
  printf '%s\n' "$1" | while read -r row; do
    for n in $2; do
      printf '%s\n' "$3" | while read -r art; do
        for m in 0 1; do
          case "$row" in 5:*) [ $m = 0 ] && continue ;; esac
          s=0
          while [ $s -lt "$seeds" ]; do
            echo "$row n=$n $art m=$m x=1 s=$((6000 + 41 * s))"
            s=$((s + 1))
          done
        done
      done
    done
  done
}
plain_and_both="p=0
e=0.01 p=0.03"
rows() {
  case "${CLASS:-}" in
  light)
    grid "6:0.2995 14:0.7005
6:0.1334 24:0.8666
8:0.4707 13:0.5293
8:0.4398 23:0.5602
8:0.4006 22:0.5994
7:0.2263 22:0.7737
5:0.4356 7:0.5644
8:0.3970 12:0.6030" "1e4 3e4 1e5 1e6 3e6" "$plain_and_both" ;;
  window)
    grid "8:0.4881 11:0.0877 13:0.1029 14:0.3213
8:0.3970 12:0.6030
7:0.3994 14:0.6006
8:0.44 11:0.03 12:0.05 13:0.08 14:0.24 19:0.03 20:0.06 26:0.07
6:0.2995 14:0.7005
5:0.4356 7:0.5644" "1e4 1e5 1e6 1e7" "i=0.1
i=0.25
i=0.5
i=1" ;;
  lightwide)
    grid "6:0.1908 23:0.8092
7:0.2122 24:0.7878
7:0.1187 24:0.8813
6:0.0669 26:0.9331
8:0.2505 22:0.7495
8:0.3202 23:0.6798
8:0.2255 25:0.7745
8:0.3006 26:0.6994
8:0.2135 27:0.7865
8:0.2142 28:0.7858
8:0.2011 29:0.7989
8:0.1966 30:0.8034" "1e5 1e6 1e7" "$plain_and_both" ;;
  lowwide)
    grid "25:1
26:1
22:0.90 23:0.10
24:0.80 25:0.20
6:0.2005 22:0.7995
7:0.2157 23:0.7843
8:0.3158 24:0.6842" "1e5 1e6 3e6 1e7" "$plain_and_both" ;;
  low)
    grid "22:1
23:1
24:1
22:0.90 13:0.06 23:0.04
13:0.36 22:0.64
22:0.80 23:0.10 24:0.10
23:0.50 24:0.50
24:0.20 26:0.80" "1e5 3e5 1e6 3e6" "$plain_and_both" ;;
  *)
    grid "13:1
14:1
26:1
29:1
22:0.90 13:0.06 23:0.04
14:0.01 24:0.17 25:0.02 26:0.655 28:0.12 42:0.025
8:0.44 11:0.03 12:0.05 13:0.08 14:0.24 19:0.03 20:0.06 26:0.07" "1e5 1e6" "p=0
p=0.01
p=0.03
p=0.05
e=0.005
e=0.01
e=0.02
e=0.02 p=0.03
e=0.01 p=0.05" ;;
  esac
}
rows | xargs -P "${JOBS:-4}" -I{} sh -c '
  out=$("$RUN" --spectrum "$1" 2>&1)
  a=$(printf "%s\n" "$out" | awk "/^auto/{print \$2; exit}")
  h=$(printf "%s\n" "$out" | awk "/^by hand/{print \$3; exit}")
  echo "$a $h"
  if [ -n "$ROWS" ] && { [ "$a" != right ] || [ "$h" != right ]; }; then
    printf "%s\n%s\n" "$1" "$(printf "%s\n" "$out" | grep "^auto\|^by hand")" >&2
  fi' sh {} | awk '{a[$1]++; h[$2]++} END {
  printf "automatic %d/%d/%d, by hand %d/%d/%d (right/undecided/wrong)\n", a["right"], a["undecided"], a["wrong"], h["right"], h["undecided"], h["wrong"] }'
