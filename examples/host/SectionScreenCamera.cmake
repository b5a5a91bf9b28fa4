# The screen-camera section: the legacy form's single and continuous acquisitions dewarped by the
# plug-in (raw and dewarped images written beside the host), and the acquisition-camera form's
# claim refusing a child process's Start.
list(APPEND QYR_HOST_LIBS orrery_core_headers "$<FILTER:$<TARGET_OBJECTS:Orrery_core>,EXCLUDE,com-errors|[.]gch$>"
     platform_instrument_server Keelson com_errors platform_win32_testing Platform::Clock Platform::Pixelbank Platform::Pipeline)
list(APPEND QYR_HOST_DEPENDS Orrery_core)
