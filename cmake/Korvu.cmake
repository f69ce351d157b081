# Shared helpers: one library per subsystem folder, one test program per test file.

# An installed tree runs wherever it lands: the program finds its libraries in ../lib.
set(CMAKE_INSTALL_RPATH "$ORIGIN/../lib;$ORIGIN")

set(KORVU_TEST_ENV "${PROJECT_BINARY_DIR}/tests/env/korvu-test-env")
# A folder of the build tree the test processes share (see korvu-test-env): the runtime probe's
# answer, and the options node needs on this machine.
set(KORVU_TEST_SHARED "KORVU_TEST_SHARED=set:${PROJECT_BINARY_DIR}/tests")

# The macros that the libraries' Qt modules and packages define, given to every library alike
# (see korvu_add_library), with the threads option that some of them add (it defines
# _REENTRANT): none changes what the headers of a module a library does not use say.
set(KORVU_LIBRARY_DEFINITIONS
    QT_CONCURRENT_LIB QT_CORE_LIB QT_DBUS_LIB QT_GUI_LIB QT_NETWORK_LIB QT_OPENGL_LIB
    QT_POSITIONING_LIB QT_QMLINTEGRATION_LIB QT_QMLMODELS_LIB QT_QML_LIB QT_QUICKCONTROLS2_LIB
    QT_QUICK_LIB QT_WEBCHANNEL_LIB QT_WEBENGINECORE_LIB QT_WEBENGINEQUICK_LIB
    _LARGEFILE64_SOURCE)

# A clean build compiles each library's sources in batches, one compile per batch: the headers
# they share are parsed once per batch instead of once per file. Batches of sixteen took about
# a fifth less processor time than batches of eight. An edit rebuilds its whole batch, so a
# developer who rebuilds often may turn it off. Two sources of one library therefore never
# define the same name at file scope.
option(KORVU_UNITY_BUILD "Compile each library's sources in batches" ON)
set(KORVU_UNITY_BATCH_SIZE 16 CACHE STRING "Sources of a library compiled together")

# korvu_unity_build(<target>)
function(korvu_unity_build target)
    if(KORVU_UNITY_BUILD)
        set_target_properties(${target} PROPERTIES
            UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KORVU_UNITY_BATCH_SIZE})
        # The warning is meant for headers, and a batch includes every source like a header:
        # each coroutine over a file's own helper types would warn.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# korvu_refresh_moc_when_files_change(<target> <files>...)
# Ninja only reruns moc for headers it already knew: when a folder's file list changes, drop
# the moc stamp so a header added after the first build gets its moc output.
function(korvu_refresh_moc_when_files_change target)
    set(known "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt")
    string(JOIN "\n" listing ${ARGN})
    if(EXISTS "${known}")
        file(READ "${known}" previous)
    endif()
    if(NOT "${previous}" STREQUAL "${listing}")
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
        file(WRITE "${known}" "${listing}")
    endif()
endfunction()

# korvu_add_library(<target> [STATIC] [DEPS <targets>...] [EXCLUDE <files>...])
# Builds every .cpp/.h of the calling folder (not of its subfolders) into a shared library, so
# that the program and each test program link it in a moment instead of copying it in. STATIC
# is for a library that pulls in a QML module: the module's types must exist once per program
# (its code is position independent, as it goes into the window's shared library).
function(korvu_add_library target)
    cmake_parse_arguments(ARG "STATIC" "" "DEPS;EXCLUDE" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    foreach(excluded ${ARG_EXCLUDE})
        list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
    endforeach()
    if(ARG_STATIC)
        add_library(${target} STATIC ${sources})
        # A static library of the window ends up in the window's shared library.
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    else()
        add_library(${target} SHARED ${sources})
        # Installed beside the program (src/app lays out the tree).
        set_property(GLOBAL APPEND PROPERTY KORVU_SHARED_LIBRARIES ${target})
    endif()
    korvu_refresh_moc_when_files_change(${target} ${sources})
    korvu_unity_build(${target})
    # Includes name their folder ("store/Project.h"), so a name is never ambiguous.
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    # Every library shares the first one's precompiled header: each copy weighs about 150 MB and
    # takes a quarter of a minute to make. The compiler uses a precompiled header only where the
    # command line defines exactly the same macros, so each library is given all of them, and
    # no export macro of its own (nothing looks at it).
    set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
    target_compile_definitions(${target} PRIVATE ${KORVU_LIBRARY_DEFINITIONS})
    target_compile_options(${target} PRIVATE -pthread)
    get_property(pch_owner GLOBAL PROPERTY KORVU_LIBRARY_PCH_OWNER)
    if(pch_owner)
        target_precompile_headers(${target} REUSE_FROM ${pch_owner})
    else()
        target_precompile_headers(${target} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/pch/Library.h")
        set_property(GLOBAL PROPERTY KORVU_LIBRARY_PCH_OWNER ${target})
    endif()
endfunction()

# korvu_load_on_demand(<target>)
# <target> is a library the program opens when a feature first needs it (OnDemandLibrary), not
# one it links: it is looked for on the run path of korvu_platform, which opens it, and it is
# installed beside the program's other libraries. The library that calls into it names it with
# add_dependencies, so that it is built with that library.
function(korvu_load_on_demand target)
    set_property(TARGET korvu_platform APPEND PROPERTY BUILD_RPATH "$<TARGET_FILE_DIR:${target}>")
    set_property(GLOBAL APPEND PROPERTY KORVU_ON_DEMAND_LIBRARIES ${target})
endfunction()

# korvu_test_build_options(<target> <source>)
# A test program's own code is built for a quick compile: no optimisation, line tables only
# (enough for a backtrace). What it tests is built with the libraries' flags. moc runs only on
# a test file that declares a QObject; no test has forms or resource files to generate.
function(korvu_test_build_options target source)
    target_compile_options(${target} PRIVATE -O0 -g1)
    set_target_properties(${target} PROPERTIES AUTOUIC OFF AUTORCC OFF)
    file(STRINGS "${source}" qobjects REGEX "Q_OBJECT|Q_GADGET")
    if(NOT qobjects)
        set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
endfunction()

# The programs of isolated cases list them as each is linked, side by side with the rest of the
# build, rather than one program after the other when CTest starts, while every processor waits
# (over half a minute on a busy machine). A sanitized program lists them when CTest starts: at its
# end it would report as leaks what it still holds, and fail the build.
if(KORVU_SANITIZE)
    set(KORVU_DISCOVERY_MODE PRE_TEST)
else()
    set(KORVU_DISCOVERY_MODE POST_BUILD)
endif()

# korvu_add_tests(LIBS <targets>... [ISOLATED <programs>...] [KEYRING <programs>...]
#                 [MCP_SERVERS <programs>...] [TIMEOUT <seconds>] [CASE_COST <cost>])
# Each *Test.cpp of the calling folder becomes one program, run inside the throwaway test
# environment. A program runs whole, as one CTest test, unless it is named under ISOLATED:
# then each of its cases runs as its own CTest test in its own environment. Name a program
# there when its cases share something a process keeps: files under HOME, QSettings, the
# keyring, environment variables or a singleton, left behind by one case for the next.
# An isolated case gets a session bus with an unlocked keyring only when its program is named
# under KEYRING as well (starting them is most of a short case's time); a whole program always
# gets them. Programs under MCP_SERVERS run after the set-up that installs the MCP servers of
# the npm registry. TIMEOUT is the limit of one isolated case; a whole program gets ten times as
# long. CASE_COST is the CTest cost of each isolated case, for a folder whose cases take tens of
# seconds: a machine with no timings kept (CI's) then starts them first, not last.
function(korvu_add_tests)
    # SUITES_APART: test suites of the isolated programs that are not listed among their single
    # cases, each run in a test of its own that the folder adds: suites that run only under a
    # display server, where they would only skip, and suites whose cases share one costly run.
    cmake_parse_arguments(ARG "" "TIMEOUT;CASE_COST"
        "LIBS;ISOLATED;KEYRING;MCP_SERVERS;SUITES_APART" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    if(KORVU_SANITIZE)
        # Sanitized programs run two to three times slower, and a case that writes and removes
        # many files slower still beside the others.
        math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
    endif()
    math(EXPR whole_timeout "${ARG_TIMEOUT} * 10")
    set(case_cost "")
    if(ARG_CASE_COST)
        set(case_cost COST ${ARG_CASE_COST})
    endif()
    file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp")
    set(names "")
    foreach(file ${tests})
        get_filename_component(name ${file} NAME_WE)
        list(APPEND names ${name})
        add_executable(${name} ${file})
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} korvu_testmain)
        add_dependencies(${name} korvu-test-env)
        korvu_test_build_options(${name} ${file})
        # Every test program shares the flags of korvu_testmain and so its precompiled header.
        target_precompile_headers(${name} REUSE_FROM korvu_testmain)
        # Programs that talk to the MCP servers of the npm registry wait for their install.
        set(fixtures "")
        if(name IN_LIST ARG_MCP_SERVERS)
            set(fixtures FIXTURES_REQUIRED mcp_npm)
        endif()
        if(name IN_LIST ARG_ISOLATED)
            if(name IN_LIST ARG_KEYRING)
                set(bus KORVU_TEST_NO_BUS=0)
            else()
                set(bus KORVU_TEST_NO_BUS=1)
            endif()
            set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${KORVU_TEST_ENV}")
            set(filter "")
            if(ARG_SUITES_APART)
                list(TRANSFORM ARG_SUITES_APART APPEND ".*" OUTPUT_VARIABLE suites)
                list(JOIN suites ":" suites)
                set(filter TEST_FILTER "-${suites}")
            endif()
            gtest_discover_tests(${name} ${filter}
                DISCOVERY_MODE ${KORVU_DISCOVERY_MODE}
                DISCOVERY_TIMEOUT 60
                PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS isolated ${case_cost}
                ENVIRONMENT ${bus} ENVIRONMENT_MODIFICATION ${KORVU_TEST_SHARED} ${fixtures})
        else()
            add_test(NAME ${name} COMMAND "${KORVU_TEST_ENV}" $<TARGET_FILE:${name}>)
            # A whole program runs many cases: CTest starts it before the single cases, so
            # that on a fresh machine (no timings kept yet) none is left running alone at the end.
            set_tests_properties(${name} PROPERTIES
                COST 20 TIMEOUT ${whole_timeout} LABELS whole
                ENVIRONMENT KORVU_TEST_NO_BUS=0
                ENVIRONMENT_MODIFICATION ${KORVU_TEST_SHARED} ${fixtures})
        endif()
    endforeach()
    foreach(isolated ${ARG_ISOLATED})
        if(NOT isolated IN_LIST names)
            message(FATAL_ERROR "ISOLATED names ${isolated}, which is no test program here")
        endif()
    endforeach()
    foreach(keyring ${ARG_KEYRING})
        if(NOT keyring IN_LIST ARG_ISOLATED)
            message(FATAL_ERROR "KEYRING names ${keyring}, which is not ISOLATED")
        endif()
    endforeach()
endfunction()

# korvu_case_costs(<case> <cost> [<case> <cost>...])
# The CTest cost of single cases of the calling folder's isolated programs, which are known only
# once their program has listed them: a case that takes tens of seconds among short ones gets one, so that a
# machine with no timings kept (CI's) starts it early instead of last. Call it once a folder,
# after korvu_add_tests; a case no longer there is passed over.
function(korvu_case_costs)
    set(script "${CMAKE_CURRENT_BINARY_DIR}/case_costs.cmake")
    set(lines "")
    while(ARGN)
        list(POP_FRONT ARGN name cost)
        string(APPEND lines "set_tests_properties([=[${name}]=] PROPERTIES COST ${cost})\n")
    endwhile()
    file(WRITE "${script}" "${lines}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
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
    # Built into the window's shared library (src/app/window): the module and the targets Qt
    # makes for it are position independent.
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    qt_add_library(${target} STATIC)
    qt_add_qml_module(${target}
        URI ${ARG_URI}
        VERSION 1.0
        RESOURCE_PREFIX /
        OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/qml/${module_path}"
        SOURCES ${sources}
        QML_FILES ${views})
    korvu_refresh_moc_when_files_change(${target} ${sources} ${views})
    korvu_unity_build(${target})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    # The generated type registration includes each header by its bare name.
    target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${target} PUBLIC Qt6::Qml Qt6::Quick ${ARG_DEPS})
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
