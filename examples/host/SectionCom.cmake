# The COM section builds the COM error support into the host (first form of HResultException::what).
list(APPEND QYR_HOST_LIBS com_errors)
