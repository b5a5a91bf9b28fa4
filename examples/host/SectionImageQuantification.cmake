# The image-quantification section: the EDS image quantification operation on the real node over
# a simulated spectrum cube, its element outputs and stores, the node runs of a burst of settings
# changes and the settings model's state.
list(APPEND QYR_HOST_LIBS Experiment Platform::Pipeline Platform::Spectral Platform::Metadata com_errors)
