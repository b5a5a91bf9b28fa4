# The file-names section builds two automatic file names in a scratch folder and writes a CSV of
# two plot series (Common).
list(APPEND QYR_HOST_LIBS Common)
