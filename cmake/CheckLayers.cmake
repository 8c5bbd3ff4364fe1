# The layers, lowest first. A file may include from its own folder and from folders of a lower
# rank only; folders of one rank (the two job kinds) do not include each other.
#   cmake -DSOURCE_DIR=<repository> -P cmake/CheckLayers.cmake
set(_rank_platform 0)
set(_rank_base 1)
set(_rank_settings 2)
set(_rank_jobs 3)
set(_rank_engine 4)
set(_rank_driveimage 4)
set(_rank_core 5)
set(_rank_ui 6)
set(_rank_app 7)
set(_rank_tools 7)
set(_layers platform base settings jobs engine driveimage core ui app tools)

set(_faults "")
foreach(layer IN LISTS _layers)
    file(GLOB_RECURSE _files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${layer}/*.h
         ${SOURCE_DIR}/${layer}/*.cpp)
    foreach(file IN LISTS _files)
        file(STRINGS ${SOURCE_DIR}/${file} _includes REGEX "^#include \"[a-z]+/")
        foreach(line IN LISTS _includes)
            string(REGEX REPLACE "^#include \"([a-z]+)/([^\"]*)\".*" "\\1" _target "${line}")
            string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" _path "${line}")
            if(NOT DEFINED _rank_${_target} OR _target STREQUAL layer)
                continue()
            endif()
            if(NOT _rank_${_target} LESS _rank_${layer})
                string(APPEND _faults
                       "  ${file} includes ${_path}: ${_target}/ is not below ${layer}/\n")
            endif()
        endforeach()
    endforeach()
endforeach()

if(_faults)
    message(FATAL_ERROR "Includes that run up the layers "
                        "(platform <- base <- settings <- jobs <- engine, driveimage <- core <- "
                        "ui <- app):\n${_faults}")
endif()
