# The data-services activity logging over the data-services stand-in: a session, the parent
# execution, the instrument configuration, an execution and a result event, read back from the store.
list(APPEND QYR_HOST_LIBS Quillon Ledgerly Keelson platform_dataservices platform_win32)
