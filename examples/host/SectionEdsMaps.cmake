# The EDS maps section: a simulated two-element spectrum image, live event frames through the EDS
# image quantification node, mapped by fast mapping and in atomic fractions, with the summed
# spectrum of one drawn area beside the direct sum of its pixels.
list(APPEND QYR_HOST_LIBS Experiment platform_pipeline Platform::Pixelbank brixlib com_errors)
