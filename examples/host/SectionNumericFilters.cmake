# The numerical filters section: band-pass through FFT, mask and inverse FFT; drift measured and
# corrected on a simulated camera series.
list(APPEND QYR_HOST_LIBS platform_pipeline)
