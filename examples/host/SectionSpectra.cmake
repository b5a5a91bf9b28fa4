# The spectra section: a synthetic two-frame EDS event stream in the Filters stream store, a
# spectrum cube built from its events, saved to and reloaded from the spectrum-image store.
list(APPEND QYR_HOST_LIBS Experiment Platform::Filters Platform::Spectral Platform::Metadata)
