# The spectrum-profiles section: a line across a synthetic two-phase spectrum image, profile input,
# spectral filter and profile quantification, and the element profile exported through a plot
# display node as CSV.
list(APPEND QYR_HOST_LIBS Experiment platform_pipeline platform_filters metadata_com com_errors brixlib)
