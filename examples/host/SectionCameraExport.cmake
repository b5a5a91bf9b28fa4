# The camera-export section: DCFI of a simulated drifting camera series, its rendered export as PNG
# and SVG through the image export feature, and the collection of the series for a video export.
list(APPEND QYR_HOST_LIBS Experiment Platform::Widgets Platform::FiltersGl platform_pipeline platform_filters metadata_com com_errors)
