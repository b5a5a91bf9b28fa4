# The features section: an external image with its FFT, crops, profiles, filter and maths features,
# and what removing the FFT and the image takes with them.
list(APPEND QYR_HOST_LIBS Experiment platform_pipeline platform_filters metadata_com com_errors)
