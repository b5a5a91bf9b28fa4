# The acquisition pipeline section: the pipeline stand-in with its simulated acquisition source.
list(APPEND QYR_HOST_LIBS platform_pipeline platform_filters)
