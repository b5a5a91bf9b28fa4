# The profiles section: a synthetic diffraction pattern through an image input, the radial
# profile's arc centred on the pattern, the centre injection's offset, and the element shares of
# two synthetic maps along a line.
list(APPEND QYR_HOST_LIBS Experiment platform_pipeline platform_pixelbank metadata_com com_errors)
