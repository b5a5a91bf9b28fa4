# The spectral-processing section hands two rendered EDS spectra to the summed-spectra processing
# chain and prints what it delivers on the owner's worker, then re-measures a calibration.
list(APPEND QYR_HOST_LIBS Experiment brixlib)
