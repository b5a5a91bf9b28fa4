list(APPEND QYR_HOST_LIBS Ledgerly platform_win32)
