# velmara_add_test(NAME SOURCES file... LIBRARIES lib...)
# One Qt Test executable linked against the project's libraries, registered with CTest and run
# on the offscreen platform.
function(velmara_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBRARIES})
    add_dependencies(${name} velmara_resources)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        TIMEOUT 600)
endfunction()
