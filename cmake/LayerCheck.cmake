# Runs the layer check on every build: an include that runs upward fails the build.
add_custom_target(zembra_layer_check ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P
            ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking that every include runs down the layers"
    VERBATIM)
