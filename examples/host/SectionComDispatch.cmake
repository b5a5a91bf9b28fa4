# The late-bound COM section: the COM object template (header-only; com_errors comes with the COM section).
list(APPEND QYR_HOST_LIBS com_events)
