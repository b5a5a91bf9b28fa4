# The presenter-bindings section: a label overlay across a worker and the GUI thread, and the
# export render through the display library's off-screen ExportDisplay.
list(APPEND QYR_HOST_LIBS ExperimentBindings Platform::Widgets Platform::Pixelbank Platform::Com)
