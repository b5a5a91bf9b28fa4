#!/bin/sh
# A K-beta neighbour at the counts of a point spectrum over further draws (a development tool, not
# a test): 1 % of the element whose K-alpha lies under the major's K-beta (Ti/V to Co/Ni) at 3e4
# counts, and the pure majors at 3e3, 1e4 and 3e4 counts, on detectors of 120-140 eV against a
# 130 eV record, rendered (m=0) and simulated (m=1), five seeds. One line a spectrum: the
# spectrum's description, the automatic and by-hand readings and every "may be present" note.
#   kbeta_seeds_scan.sh BUILD_BIN_DIR [minor|pure]
bin=${1:?build bin dir}; part=${2:-minor}
run() {
  printf '%s => ' "$1"
  nice -n 10 "$bin/brixlib_identification_run" --spectrum "$1" 2>&1 | grep -E '^(auto|by hand)|may be present' | tr '\n' '|'
  echo
}
for m in 0 1; do
  for s in 6205 6246 6287 6328 6369; do
    if [ "$part" = minor ]; then
      for pair in "22 23" "23 24" "24 25" "25 26" "26 27" "27 28"; do
        set -- $pair
        for f in 122 126 130 134 138; do run "$1:0.99 $2:0.01 n=30000 f=$f w=130 s=$s m=$m"; done
      done
    else
      for z in 22 23 24 25 26 27; do
        for n in 3000 10000 30000; do
          for f in 120 126 130 134 140; do run "$z:1 n=$n f=$f w=130 s=$s m=$m"; done
        done
      done
    fi
  done
done
