# One interface target carries the language standard, warnings and strict Qt defines for every
# target of the project.
add_library(zembra_options INTERFACE)
target_compile_features(zembra_options INTERFACE cxx_std_20)
target_compile_options(zembra_options INTERFACE -Wall -Wextra -Wpedantic -Werror)
target_compile_definitions(zembra_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_CAST_TO_ASCII)

if(ZEMBRA_SANITIZE STREQUAL "address")
    set(_zembra_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(ZEMBRA_SANITIZE STREQUAL "thread")
    set(_zembra_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(ZEMBRA_SANITIZE STREQUAL "fuzz")
    # Coverage for libFuzzer in every object; the fuzz targets link the fuzzer's main.
    set(_zembra_san -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
elseif(NOT ZEMBRA_SANITIZE STREQUAL "none")
    message(FATAL_ERROR "ZEMBRA_SANITIZE must be none, address, thread or fuzz")
endif()
if(DEFINED _zembra_san)
    target_compile_options(zembra_options INTERFACE ${_zembra_san})
    target_link_options(zembra_options INTERFACE ${_zembra_san})
endif()
