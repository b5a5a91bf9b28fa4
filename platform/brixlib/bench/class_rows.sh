# The compositions of the identification's class runs (sourced by the *_class.sh scripts).
# with_minor COMPOSITION MINOR FRACTION: the composition ("Z:w ..."), its first element giving
# FRACTION of its share to the element MINOR: "Z:(w - FRACTION) ... MINOR:FRACTION".
with_minor() {
  first=${1%% *} others=${1#"$first"}
  echo "${first%%:*}:$(echo "${first#*:} - $3" | bc | sed 's/^\./0./')$others $2:$3"
}
