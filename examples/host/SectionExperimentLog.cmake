# The experiment-log section: the experiment's HTML log after a quantification result, the text of
# the quantification settings, three linked image-series displays and the detector-shape overlays
# of a sample detector-properties file.
list(APPEND QYR_HOST_LIBS Experiment Platform::HostSimulation brix_database com_errors)
