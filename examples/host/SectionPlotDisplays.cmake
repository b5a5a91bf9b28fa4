# The plot-displays section: two quantified spectra of a synthetic quantification output in a
# spectrum display, an energy window's count statistics, a background window pushed into the
# quantification options, the spectra exported to CSV, and a plot display of two profiles fed
# through the pipeline exported to CSV.
list(APPEND QYR_HOST_LIBS Experiment Platform::Widgets platform_pipeline metadata_com com_errors)
