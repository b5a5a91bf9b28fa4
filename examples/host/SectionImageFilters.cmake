# The image-filters section: the four image filters on a synthetic noisy image, then a band-pass
# through the FFT, masked-FFT and inverse-FFT operations.
list(APPEND QYR_HOST_LIBS Experiment platform_pipeline com_errors)
