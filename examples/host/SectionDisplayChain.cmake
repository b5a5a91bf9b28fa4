# The display-chain section: simulated STEM frames through a rotatable display group that tracks
# the projector mode, exported off screen as an image with metadata and as SVG.
list(APPEND QYR_HOST_LIBS Experiment Platform::Widgets Platform::FiltersGl platform_pipeline metadata_com com_errors)
