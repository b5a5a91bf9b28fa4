# The company-network probe: Qt's network module, and the probe targets of the deployment. The
# host names (probed on TCP port 80) and the domain names (resolved in order) are lists separated
# by ";"; the build holds no built-in names, so without them the probe answers "No" at once.
find_package(Qt5 5.15 REQUIRED COMPONENTS Network)
target_link_libraries(Common PRIVATE Qt5::Network)
set(QYR_COMPANY_SERVER_HOSTS "" CACHE STRING "Internal server host names of the company-network probe (;-list)")
set(QYR_COMPANY_NETWORK_DOMAINS "" CACHE STRING "Internal domain names of the company-network probe (;-list)")
configure_file("${CMAKE_CURRENT_LIST_DIR}/DeploymentSettings.h.in"
               "${CMAKE_CURRENT_BINARY_DIR}/generated/Network/DeploymentSettings.h" @ONLY)
target_include_directories(Common PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")
