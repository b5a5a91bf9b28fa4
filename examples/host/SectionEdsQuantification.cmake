# The EDS quantification section: a rendered thin-film spectrum through a spectrum output and the
# EDX spectrum filter into the spectrum quantification operation; composition, lines and CSV files.
list(APPEND QYR_HOST_LIBS Experiment platform_pipeline platform_filters com_errors brixlib metadata_com)
