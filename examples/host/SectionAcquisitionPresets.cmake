# The acquisition-presets section: a camera settings model on the simulated camera detector, a DPC
# preset and a STEM preset, on a worker, with views on the GUI thread that print what they receive.
list(APPEND QYR_HOST_LIBS Experiment Platform::HostSimulation com_errors)
