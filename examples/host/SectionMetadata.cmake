# The metadata section builds an acquisition record, carries parts of it through COM values and
# back, and resolves detector names through the detector-type registry (Experiment).
list(APPEND QYR_HOST_LIBS Experiment metadata_com com_errors)
