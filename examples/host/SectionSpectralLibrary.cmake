# The spectral-library section renders a thin-film EDS spectrum of a known composition, quantifies
# it with the spectral library and prints the composition beside the truth.
list(APPEND QYR_HOST_LIBS brixlib)
