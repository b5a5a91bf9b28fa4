# The eels-quantification section: element maps of a synthetic EELS spectrum image, the sum of an
# integration rectangle, and the edge-model fit of one EELS spectrum.
list(APPEND QYR_HOST_LIBS Experiment Platform::Pipeline Platform::Pixelbank Platform::Metadata com_errors)
