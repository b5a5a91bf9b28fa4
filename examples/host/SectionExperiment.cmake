# The experiment section: an experiment document on its worker, an image written through an
# access, an annotation and a line profile, three displays and a console window.
list(APPEND QYR_HOST_LIBS Experiment Platform::Pixelbank Platform::Filters)
