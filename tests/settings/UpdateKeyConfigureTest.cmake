# Whether a build takes the update key from the environment is decided when CMake configures it:
# only a build with tests does, however many times its folder is configured. A full configure
# of the tree takes about 40 s, and the check needs four; the decision lives in the top
# CMakeLists.txt (where the test switch is declared) and in the update library's, so this
# configures a small tree made of those two real files and of cmake/, beside empty stand-ins for
# the other folders, twice with the tests off and twice plainly, into a temporary folder, and
# reads the define each configure writes.
#
# cmake -DSOURCE=<repository> -DGENERATOR=<generator> -P UpdateKeyConfigureTest.cmake
if(NOT SOURCE OR NOT GENERATOR)
    message(FATAL_ERROR "SOURCE and GENERATOR are required")
endif()
if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
    set(temporary "$ENV{TMPDIR}")
else()
    set(temporary "/tmp")
endif()
string(RANDOM LENGTH 8 suffix)
set(work "${temporary}/korvu-update-key-${suffix}")
file(REMOVE_RECURSE "${work}")

set(tree "${work}/tree")
set(updates "src/settings/updates")
file(COPY "${SOURCE}/CMakeLists.txt" DESTINATION "${tree}")
file(COPY "${SOURCE}/cmake" DESTINATION "${tree}")
file(COPY "${SOURCE}/${updates}/CMakeLists.txt" "${SOURCE}/${updates}/UpdateKey.h.in"
    DESTINATION "${tree}/${updates}")
# The other folders stand empty; the update library's two own ones give the names it uses.
file(WRITE "${tree}/src/CMakeLists.txt" "add_subdirectory(settings/updates)\n")
file(WRITE "${tree}/${updates}/Stand.cpp" "")
file(WRITE "${tree}/${updates}/gauge/CMakeLists.txt" "")
file(WRITE "${tree}/${updates}/signature/CMakeLists.txt"
    "add_custom_target(korvu_updatesignature)\n")
file(WRITE "${tree}/tests/CMakeLists.txt" "")
file(WRITE "${tree}/bench/CMakeLists.txt" "")

# Configures <folder> with the given options; sets <result> to the define's value.
function(configure_and_read folder result)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -S "${tree}" -B "${work}/${folder}" -G "${GENERATOR}" ${ARGN}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "configuring ${folder} ${ARGN} failed:\n${output}")
    endif()
    file(STRINGS "${work}/${folder}/${updates}/UpdateKey.h" line
        REGEX "^#define KORVU_UPDATE_KEY_FROM_ENVIRONMENT ")
    string(REGEX REPLACE "^#define KORVU_UPDATE_KEY_FROM_ENVIRONMENT " "" value "${line}")
    set(${result} "${value}" PARENT_SCOPE)
endfunction()

set(failures "")
foreach(round first second)
    configure_and_read(off value -DKORVU_BUILD_TESTS=OFF)
    if(NOT value STREQUAL "0")
        list(APPEND failures "tests off, ${round} configure: '${value}' instead of 0")
    endif()
    configure_and_read(plain value)
    if(NOT value STREQUAL "1")
        list(APPEND failures "plain (tests on), ${round} configure: '${value}' instead of 1")
    endif()
endforeach()
file(REMOVE_RECURSE "${work}")
if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "the update key's source:\n${text}")
endif()
message(STATUS "the update key comes from the environment only with the tests on")
