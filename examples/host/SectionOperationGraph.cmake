# The operation-graph section: three operations of the host's own over the pipeline stand-in in an
# experiment's operation network (a simulated source, a frames-limit node with its event sink, a
# data-access tap), frames, progress and events as they flow, and the graph after a deletion.
list(APPEND QYR_HOST_LIBS Experiment platform_pipeline com_errors)
