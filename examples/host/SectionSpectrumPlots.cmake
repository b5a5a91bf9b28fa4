# The spectrum-plots section: a rendered Fe-Ni spectrum through the EDX spectrum filter into a
# spectrum node; plot counts, merged line markers, cursor candidates, TXT and MSA exports.
list(APPEND QYR_HOST_LIBS Experiment Platform::Widgets platform_pipeline metadata_com com_errors brixlib)
