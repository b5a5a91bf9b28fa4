# The quantification-settings section: image quantification settings made by the experiment on its
# worker, elements chosen through the periodic table's presenter by a view on the GUI thread.
list(APPEND QYR_HOST_LIBS Experiment)
