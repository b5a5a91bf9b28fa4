# The storage-inputs section: a simulated STEM series cut to a scan area, stored into an image,
# with its progress maps, then replayed frame by frame through a series selection.
list(APPEND QYR_HOST_LIBS Experiment platform_host_simulation platform_pipeline platform_filters metadata_com com_errors)
