# The units section shows instrument values as the application writes them, reads typed values
# back, and prints the application version (Common).
list(APPEND QYR_HOST_LIBS Common)
