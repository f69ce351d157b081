# Shared helpers: one library per subsystem folder, one test program per test file.

set(KORVU_TEST_ENV "${PROJECT_SOURCE_DIR}/tests/env/korvu-test-env")

# korvu_add_library(<target> [DEPS <targets>...] [EXCLUDE <files>...])
# Builds every .cpp/.h of the calling folder (not of its subfolders) into a static library.
function(korvu_add_library target)
    cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    foreach(excluded ${ARG_EXCLUDE})
        list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
    endforeach()
    add_library(${target} STATIC ${sources})
    # Ninja only reruns moc for headers it already knew: when the folder's file list changes,
    # drop the moc stamp so a header added after the first build gets its moc output.
    set(known "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt")
    string(JOIN "\n" listing ${sources})
    if(EXISTS "${known}")
        file(READ "${known}" previous)
    endif()
    if(NOT "${previous}" STREQUAL "${listing}")
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
        file(WRITE "${known}" "${listing}")
    endif()
    # Includes name their folder ("store/Project.h"), so a name is never ambiguous.
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# korvu_add_tests(LIBS <targets>...)
# Each *Test.cpp of the calling folder becomes one program; each of its test cases runs
# as its own CTest test inside the throwaway test environment.
function(korvu_add_tests)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp")
    foreach(file ${tests})
        get_filename_component(name ${file} NAME_WE)
        add_executable(${name} ${file})
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} korvu_testmain)
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${KORVU_TEST_ENV}")
        gtest_discover_tests(${name}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    endforeach()
endfunction()

# korvu_add_qml_module(<target> URI <uri> [DEPS <targets>...])
# Makes the calling folder one QML module: its .cpp/.h (types registered where they live with
# QML_ELEMENT / QML_SINGLETON) and its .qml views, in a static library. The program imports it
# with Q_IMPORT_QML_PLUGIN(<uri with dots as underscores>Plugin) and links <target>plugin.
function(korvu_add_qml_module target)
    cmake_parse_arguments(ARG "" "URI" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    file(GLOB views CONFIGURE_DEPENDS RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
        "${CMAKE_CURRENT_SOURCE_DIR}/*.qml")
    string(REPLACE "." "/" module_path "${ARG_URI}")
    qt_add_library(${target} STATIC)
    qt_add_qml_module(${target}
        URI ${ARG_URI}
        VERSION 1.0
        RESOURCE_PREFIX /
        OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/qml/${module_path}"
        SOURCES ${sources}
        QML_FILES ${views})
    # Same moc stamp reset as korvu_add_library, for headers added after the first build.
    set(known "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt")
    string(JOIN "\n" listing ${sources} ${views})
    if(EXISTS "${known}")
        file(READ "${known}" previous)
    endif()
    if(NOT "${previous}" STREQUAL "${listing}")
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
        file(WRITE "${known}" "${listing}")
    endif()
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    # The generated type registration includes each header by its bare name.
    target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${target} PUBLIC Qt6::Qml Qt6::Quick ${ARG_DEPS})
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
