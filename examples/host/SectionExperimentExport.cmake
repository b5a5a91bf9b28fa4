# The experiment-export section: an experiment's displays exported as TIFF files through the
# export-all model, its spectrum image as a Lispix pair, and one display's raw frame as MRC2014.
list(APPEND QYR_HOST_LIBS Experiment platform_pipeline platform_filters platform_pixelbank Platform::Spectral metadata_com com_errors)
