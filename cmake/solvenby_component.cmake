# solvenby_component(NAME <name> [DEPS <targets...>] [PRIVATE_DEPS <targets...>]
#                    [TEST_DEPS <targets...>] [FLOORS <sub-folders...>]
#                    [APART <sub-folders...>]... [TEST_PCH <headers...>]
#                    [LIB_PCH <headers...>])
#
# Builds the *.cpp of components/<name>/ and of its sub-folders (one level:
# components/<name>/<sub>/*.cpp, and one more where a sub-folder groups
# concerns: components/<name>/<sub>/<part>/*.cpp) into the static library solvenby_<name>
# (alias solvenby::<name>), with the project's warning flags. DEPS are what
# the component's public headers include (linked PUBLIC, so users get them);
# PRIVATE_DEPS are what only its .cpp files use (still linked into programs,
# but their headers stay out of users' include paths). TEST_DEPS are extra
# targets for its tests. Folders named tests, fuzz, gen and testing hold no
# library code; testing/ holds headers shared by the component's tests. Each
# tests/*_test.cpp, at the top or in a sub-folder, becomes one GoogleTest
# executable registered with ctest under the label <name> (files named
# *_interop_test.cpp also get the label "interop"); SOLVENBY_TEST_DATA is the
# data/ folder beside the test. Every test program runs through the launcher
# solvenby_test_home (components/common/testing/test_home_main.cpp), which
# gives it a temporary HOME and XDG folders and fails it when it wrote under
# the real home; solvenby_home_test registers other tests the same way. Each
# fuzz/*_fuzz.cpp, likewise, becomes a libFuzzer target in fuzz builds,
# run through the launcher too. Tests, fuzz targets and benchmarks see the
# component's PRIVATE_DEPS too (the target property SOLVENBY_PRIVATE_DEPS).
# A fuzz build builds the tests as well, so they run under its sanitizers.
# scripts/check_layers.py reads these lists: an include of another component
# must be declared in them. FLOORS orders the component's sub-folders bottom
# to top for that check (library code includes only its own floor and those
# below), and each APART group names sub-folders none of which may include
# another; the build itself ignores both. TEST_PCH names the component's
# headers that its heavy tests include (see solvenby_test_pch below), and
# LIB_PCH the headers most of its own sources include (solvenby_lib_pch).
# Each fuzz target runs briefly in the test run: its seeds and a short search
# past them, 66 targets at one processor each. A longer search is a configure
# option away (-DSOLVENBY_FUZZ_SECONDS=600).
set(SOLVENBY_FUZZ_SECONDS 10 CACHE STRING "Seconds each fuzz target runs in the test run")
# One input that runs longer than this is a hang, reported with the input
# saved (libFuzzer's own default is 20 minutes, past the test's time).
set(SOLVENBY_FUZZ_INPUT_SECONDS 60 CACHE STRING "Seconds one fuzz input may run before it counts as a hang")
set(SOLVENBY_WARNINGS -Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 reports these from inside the standard library at -O2/-O3 on
  # correct code (memcmp/memcpy bounds it cannot prove); they are off for project code.
  list(APPEND SOLVENBY_WARNINGS -Wno-stringop-overread -Wno-stringop-overflow
       -Wno-array-bounds -Wno-restrict -Wno-maybe-uninitialized)
endif()

function(solvenby_warnings target)
  target_compile_options(${target} PRIVATE ${SOLVENBY_WARNINGS})
endfunction()

# A test's own code (its assertions, fixtures and the templates it pulls in)
# is compiled for a quick build: the code it tests is the library's, built
# with the configuration's optimisation and instrumentation. Release test
# sources take -O1 (a third less compile time than -O3); in the sanitizer
# build they take -O0 and leave out libFuzzer's coverage hooks, which only
# the fuzz targets need, at a quarter of the compile time. They keep the
# sanitizers and the warnings.
set(SOLVENBY_TEST_CODE_FLAGS "")
if(SOLVENBY_SANITIZE)
  set(SOLVENBY_TEST_CODE_FLAGS -O0)
  if(SOLVENBY_FUZZ)
    list(APPEND SOLVENBY_TEST_CODE_FLAGS -fno-sanitize=fuzzer-no-link)
  endif()
elseif(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(SOLVENBY_TEST_CODE_FLAGS -O1)
endif()

function(solvenby_test_code target)
  target_compile_options(${target} PRIVATE ${SOLVENBY_TEST_CODE_FLAGS})
endfunction()

# The test programs' common headers (GoogleTest and the standard headers most
# tests use) are compiled once for the whole build, as a precompiled header
# that every test source takes. Its owner compiles with the test code's
# flags, warnings and the directory-wide options and definitions a test
# gets; a test's own definitions (SOLVENBY_TEST_DATA and the like) come on
# top, which the compilers accept as long as none of these headers uses them.
# Every test compiles with -pthread (tests that use a library from
# pkg-config got it from there), since g++ refuses the header where
# _REENTRANT, which it defines, differs. A test given an option of its own
# that changes the language or a macro these headers test (an -O level, a
# sanitizer) fails to compile with "not used because" (g++, through
# -Winvalid-pch and -Werror) or "differs between the precompiled header"
# (clang): give the owner the same option.
# The compiler cache hashes the header's contents and keeps hitting with
# the sloppiness below; clang's header leaves out the headers' timestamps,
# so a fresh checkout or build directory still hits.
option(SOLVENBY_TEST_PCH "Compile the test programs' common headers once, as a precompiled header" ON)
set(SOLVENBY_TEST_PCH_HEADERS "<gtest/gtest.h>;<algorithm>;<atomic>;<chrono>;<filesystem>;<fstream>;<functional>;<map>;<memory>;<optional>;<set>;<string>;<thread>;<vector>"
    CACHE STRING "The headers of the test programs' precompiled header")
# What every target that makes a precompiled header takes: clang leaves
# the headers' timestamps out of it, and the compiler cache the sloppiness.
function(_solvenby_pch_maker target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp)
  endif()
  if(CCACHE_PROGRAM)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CCACHE_PROGRAM}")
  endif()
endfunction()

# _solvenby_pch_headers(<list-var> <check-source> <what> <headers...>): adds
# the project's <headers> to the precompile list in <list-var> and writes
# <check-source>, which includes them as written. A precompiled header
# counts as a system header, which hides its headers' warnings from the
# sources that take it; the check source, compiled without it, keeps them.
function(_solvenby_pch_headers var check what)
  set(headers ${${var}})
  set(includes "")
  foreach(h IN LISTS ARGN)
    list(APPEND headers "<${h}>")
    string(APPEND includes "#include \"${h}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT "${check}" CONTENT "// The precompiled headers of ${what}, with their warnings.\n${includes}")
  set(${var} ${headers} PARENT_SCOPE)
endfunction()

# Made by the first component with tests, so that it takes the warnings as
# the top-level CMakeLists.txt leaves them.
function(_solvenby_test_pch_owner)
  set(src "${CMAKE_BINARY_DIR}/solvenby_test_pch.cpp")
  file(CONFIGURE OUTPUT "${src}" CONTENT "// Owns the test programs' precompiled header.\n")
  add_library(solvenby_test_pch OBJECT "${src}")
  target_link_libraries(solvenby_test_pch PRIVATE GTest::gtest)
  solvenby_warnings(solvenby_test_pch)
  solvenby_test_code(solvenby_test_pch)
  target_compile_options(solvenby_test_pch PRIVATE -pthread)
  target_precompile_headers(solvenby_test_pch PRIVATE ${SOLVENBY_TEST_PCH_HEADERS})
  _solvenby_pch_maker(solvenby_test_pch)
endfunction()

# A component whose tests mostly include a few heavy headers of its own (the
# app core, which pulls in every coin, the chat and the node behind them)
# names them as TEST_PCH: they get a precompiled header of their own, the
# common headers and those, which the tests that include one of them take
# instead. The others keep the common one, since loading a large header they
# don't use costs more than it saves.
function(_solvenby_component_test_pch_owner owner component)
  set(src "${CMAKE_BINARY_DIR}/${owner}.cpp")
  file(CONFIGURE OUTPUT "${src}" CONTENT "// Owns the ${component} tests' precompiled header.\n")
  add_library(${owner} OBJECT "${src}")
  target_link_libraries(${owner} PRIVATE ${ARGN} GTest::gtest GTest::gmock)
  solvenby_warnings(${owner})
  solvenby_test_code(${owner})
  target_compile_options(${owner} PRIVATE -pthread)
  set(headers ${SOLVENBY_TEST_PCH_HEADERS})
  set(check "${CMAKE_BINARY_DIR}/${owner}_check.cpp")
  _solvenby_pch_headers(headers "${check}" "the ${component} tests" ${C_TEST_PCH})
  target_precompile_headers(${owner} PRIVATE ${headers})
  _solvenby_pch_maker(${owner})
  add_library(${owner}_check OBJECT "${check}")
  target_link_libraries(${owner}_check PRIVATE ${ARGN} GTest::gtest GTest::gmock)
  solvenby_warnings(${owner}_check)
  solvenby_test_code(${owner}_check)
endfunction()

# solvenby_test_pch(<target> [<source>]): the precompiled header <target>
# takes; called inside solvenby_component, where C_NAME and C_TEST_PCH are set.
function(solvenby_test_pch target)
  if(SOLVENBY_TEST_PCH)
    if(NOT TARGET solvenby_test_pch)
      _solvenby_test_pch_owner()
    endif()
    set(owner solvenby_test_pch)
    if(C_TEST_PCH AND ARGC GREATER 1)
      file(STRINGS "${ARGV1}" _includes REGEX "^#include \"")
      foreach(h IN LISTS C_TEST_PCH)
        if("#include \"${h}\"" IN_LIST _includes)
          set(owner solvenby_${C_NAME}_test_pch)
          break()
        endif()
      endforeach()
      if(NOT owner STREQUAL "solvenby_test_pch" AND NOT TARGET ${owner})
        _solvenby_component_test_pch_owner(${owner} ${C_NAME}
          solvenby_${C_NAME} ${C_PRIVATE_DEPS} ${C_TEST_DEPS})
      endif()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${owner})
    target_compile_options(${target} PRIVATE -pthread)
    get_target_property(_launcher ${owner} CXX_COMPILER_LAUNCHER)
    if(_launcher)
      set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${_launcher}")
    endif()
  endif()
endfunction()

# In the clang build, where the sanitizers double the cost of every compile
# and the library sources are parsed by their hundreds, a component's
# library takes a precompiled header of the standard headers and of the
# headers most of its sources include (LIB_PCH). A source given options of
# its own leaves it out (SKIP_PRECOMPILE_HEADERS). The library's check
# source keeps clang's warnings on those headers (the thread-safety check
# above all); the release build compiles every source without one and
# keeps g++'s.
option(SOLVENBY_LIB_PCH "Compile each large component's common headers once (clang builds)" ON)
set(SOLVENBY_LIB_PCH_STD "<algorithm>;<atomic>;<chrono>;<cstdint>;<filesystem>;<functional>;<map>;<memory>;<mutex>;<optional>;<set>;<span>;<string>;<string_view>;<thread>;<variant>;<vector>"
    CACHE STRING "The standard headers of the libraries' precompiled headers")
function(solvenby_lib_pch lib component)
  if(NOT SOLVENBY_LIB_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  set(headers ${SOLVENBY_LIB_PCH_STD})
  set(check "${CMAKE_BINARY_DIR}/solvenby_${component}_lib_pch_check.cpp")
  _solvenby_pch_headers(headers "${check}" "the ${component} library" ${ARGN})
  target_precompile_headers(${lib} PRIVATE ${headers})
  _solvenby_pch_maker(${lib})
  target_sources(${lib} PRIVATE "${check}")
  set_source_files_properties("${check}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# solvenby_home_test(<name> <program> [arguments...]): add_test of a command
# run through the launcher; <program> is a path (for a target of the build,
# $<TARGET_FILE:target>), as the launcher takes it.
function(solvenby_home_test name)
  add_test(NAME ${name} COMMAND solvenby_test_home ${ARGN})
endfunction()

function(solvenby_component)
  cmake_parse_arguments(C "" "NAME" "DEPS;PRIVATE_DEPS;TEST_DEPS;FLOORS;APART;TEST_PCH;LIB_PCH" ${ARGN})
  set(lib solvenby_${C_NAME})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*/*/*.cpp")
  list(FILTER srcs EXCLUDE REGEX "/(tests|fuzz|gen|testing|program)/[^/]*$")
  if(NOT srcs)
    # A component with headers only (or none yet).
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE "${CMAKE_SOURCE_DIR}/components")
    # Nothing is compiled, so nothing can be private.
    target_link_libraries(${lib} INTERFACE ${C_DEPS} ${C_PRIVATE_DEPS})
    add_library(solvenby::${C_NAME} ALIAS ${lib})
    return()
  endif()
  if(SOLVENBY_SHARED_COMPONENTS)
    add_library(${lib} SHARED ${srcs})
  else()
    add_library(${lib} STATIC ${srcs})
  endif()
  add_library(solvenby::${C_NAME} ALIAS ${lib})
  target_include_directories(${lib} PUBLIC "${CMAKE_SOURCE_DIR}/components")
  target_link_libraries(${lib} PUBLIC ${C_DEPS} PRIVATE ${C_PRIVATE_DEPS})
  set_target_properties(${lib} PROPERTIES SOLVENBY_PRIVATE_DEPS "${C_PRIVATE_DEPS}")
  solvenby_warnings(${lib})
  if(C_LIB_PCH)
    solvenby_lib_pch(${lib} ${C_NAME} ${C_LIB_PCH})
  endif()

  if(SOLVENBY_FUZZ)
    file(GLOB fuzzers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp"
         "${CMAKE_CURRENT_SOURCE_DIR}/*/fuzz/*_fuzz.cpp")
    foreach(src IN LISTS fuzzers)
      get_filename_component(name "${src}" NAME_WE)
      add_executable(${name} "${src}")
      target_link_libraries(${name} PRIVATE ${lib} ${C_PRIVATE_DEPS} ${C_TEST_DEPS})
      target_link_options(${name} PRIVATE -fsanitize=fuzzer)
      solvenby_warnings(${name})
      set(corpus "${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus")
      file(MAKE_DIRECTORY "${corpus}")
      get_filename_component(fuzz_dir "${src}" DIRECTORY)
      set(seeds "${fuzz_dir}/${name}_seeds")
      if(NOT EXISTS "${seeds}")
        set(seeds "")
      endif()
      add_dependencies(${name} solvenby_test_home)
      solvenby_home_test(${name}
               $<TARGET_FILE:${name}> -max_total_time=${SOLVENBY_FUZZ_SECONDS} -timeout=${SOLVENBY_FUZZ_INPUT_SECONDS}
                       -rss_limit_mb=2048 -malloc_limit_mb=512 "${corpus}" ${seeds})
      set_tests_properties(${name} PROPERTIES LABELS "fuzz;${C_NAME}")
    endforeach()
  endif()

  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/*/tests/*_test.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/*/*/tests/*_test.cpp")
  foreach(src IN LISTS tests)
    get_filename_component(name "${src}" NAME_WE)
    set(exe ${C_NAME}_${name})
    get_filename_component(test_dir "${src}" DIRECTORY)
    add_executable(${exe} "${src}")
    target_link_libraries(${exe} PRIVATE ${lib} ${C_PRIVATE_DEPS} ${C_TEST_DEPS} GTest::gtest_main GTest::gmock)
    target_compile_definitions(${exe} PRIVATE
      SOLVENBY_TEST_DATA="${test_dir}/data"
      SOLVENBY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    solvenby_warnings(${exe})
    solvenby_test_code(${exe})
    solvenby_test_pch(${exe} "${src}")
    add_dependencies(${exe} solvenby_test_home)
    solvenby_home_test(${exe} $<TARGET_FILE:${exe}>)
    set(labels ${C_NAME})
    if(name MATCHES "_interop_test$")
      list(APPEND labels interop)
    endif()
    set_tests_properties(${exe} PROPERTIES LABELS "${labels}")
  endforeach()
endfunction()
