# The diffractogram-profile section: a rectangular crop's FFT of an image holding a ring of known
# spatial frequency, its radial profile on a plot and in a CSV export.
list(APPEND QYR_HOST_LIBS Experiment platform_pipeline platform_filters metadata_com com_errors)
