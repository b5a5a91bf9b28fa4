# The OpenGL layer and the display buffers: only the OpenGL 1.1 entry points are linked (newer
# ones are looked up at run time); glm is header only.
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(glm QUIET)
target_link_libraries(Common PUBLIC OpenGL::GL)
if(TARGET glm::glm)
    target_link_libraries(Common PUBLIC glm::glm)
endif()
