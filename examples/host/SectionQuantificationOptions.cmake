# The quantification-options section: the EDS quantification options and the PCA component
# settings on a worker, with views on the GUI thread that print what they receive.
list(APPEND QYR_HOST_LIBS Experiment)
