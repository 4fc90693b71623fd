# The functions that make every deliverable, test program, fixture and
# benchmark of the tree. No target sets its own flags: they come from here.
include_guard(GLOBAL)

set(VORN_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Reads exports.txt into two lists: every exported name, and "twin=target" pairs.
function(_vorn_read_exports file out_names out_twins)
  # A name added to the list alone must reach the version script.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines)
  set(names)
  set(twins)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+DATA$" "" line "${line}")
    if(line MATCHES "^([A-Za-z0-9_]+)=([A-Za-z0-9_]+)$")
      list(APPEND names ${CMAKE_MATCH_1})
      list(APPEND twins "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
    else()
      list(APPEND names ${line})
    endif()
  endforeach()
  set(${out_names} ${names} PARENT_SCOPE)
  set(${out_twins} ${twins} PARENT_SCOPE)
endfunction()

# Writes a version script with one node named after the library.
function(_vorn_version_script name exports out)
  string(TOUPPER ${name} up)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  set(body "VORN_${up} {\n  global:\n")
  if(exports)
    _vorn_read_exports(${exports} names twins)
    foreach(n IN LISTS names)
      string(APPEND body "    ${n};\n")
    endforeach()
  endif()
  string(APPEND body "  local: *;\n};\n")
  file(GENERATE OUTPUT ${script} CONTENT "${body}")
  set(${out} ${script} PARENT_SCOPE)
endfunction()

# What scripts/run-example builds (target demos): the shipped libraries and
# programs, the simulators and stand-ins, the example hosts; no test, fuzz
# or benchmark program.
function(_vorn_demo_part target)
  if(NOT CMAKE_CURRENT_SOURCE_DIR MATCHES "/tests(/|$)")
    set_property(GLOBAL APPEND PROPERTY VORN_DEMO_TARGETS ${target})
  endif()
endfunction()

# g++ 12 warns -Wrestrict inside libstdc++'s char_traits::copy wherever an
# optimised build (Release, not the tests' -O1) inlines a short literal into
# a std::string (assign, insert, "x" + s): a known false positive of that
# compiler, mended in 13. A real overlap of memcpy's arguments is still
# caught at run time by AddressSanitizer (memcpy-param-overlap).
set(VORN_RESTRICT_WARNING "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(VORN_RESTRICT_WARNING
    "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:-Wno-restrict>")
endif()

function(_vorn_common_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra ${VORN_RESTRICT_WARNING})
  target_compile_features(${target} PRIVATE cxx_std_20)
  if(VORN_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${VORN_SANITIZE}
      -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=${VORN_SANITIZE})
  endif()
endfunction()

# Test code (test programs, the programs and kit they use, the seed
# replays) is compiled without optimisation in the Debug build: compiling
# it, the tests' assertions and tables under the sanitizers, is most of the
# build's cost and running it a small part of the tests' run. The libraries
# under test keep the build type's flags.
set(VORN_TEST_CODE_FLAGS "-O0" CACHE STRING
  "Compile options of test code in the Debug build (after the build type's)")
function(_vorn_test_code target)
  set_property(TARGET ${target} PROPERTY VORN_TEST_CODE ON)
  if(NOT VORN_FUZZ)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:${VORN_TEST_CODE_FLAGS}>)
  endif()
endfunction()

# GoogleTest's header, precompiled once for every test program, when
# VORN_TEST_PCH is on. Off by default: under the sanitizers and -g the
# precompiled header is about 100 MB, and loading it costs a test file as
# much CPU as parsing the header's text (measured on one core, user plus
# system). vorntestpch carries it with the flags of test code
# (position-independent executable code, as the test programs are); a file
# built with other options takes the header as text.
option(VORN_TEST_PCH "Precompile GoogleTest's header for the test programs" OFF)
if(VORN_TEST_PCH AND NOT VORN_FUZZ)
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/vorntestpch.cpp CONTENT "")
  add_library(vorntestpch OBJECT EXCLUDE_FROM_ALL ${CMAKE_CURRENT_BINARY_DIR}/vorntestpch.cpp)
  set_target_properties(vorntestpch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(vorntestpch PRIVATE -fPIE)
  _vorn_common_flags(vorntestpch)
  _vorn_test_code(vorntestpch)
  target_link_libraries(vorntestpch PRIVATE GTest::gtest)
  target_precompile_headers(vorntestpch PRIVATE <gtest/gtest.h>)
endif()
function(_vorn_test_pch target)
  if(TARGET vorntestpch)
    target_precompile_headers(${target} REUSE_FROM vorntestpch)
  endif()
endfunction()

# The test files of one test program are compiled together, up to
# VORN_TEST_UNITY_BATCH in one unit (CMake's unity build): the headers they
# share, most of a test file's cost, are then parsed once per unit. Their
# file-local names must therefore differ (docs/platform.md). 0 or 1 compiles
# each file alone.
set(VORN_TEST_UNITY_BATCH "6" CACHE STRING
  "Test files of one test program compiled as one unit (0 or 1: each alone)")
function(_vorn_test_unity target)
  if(NOT VORN_TEST_UNITY_BATCH GREATER 1)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cc|cpp|cxx)$")
  list(LENGTH sources count)
  # A lone file stays as it is (and keeps its compiler cache entries).
  if(count GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${VORN_TEST_UNITY_BATCH})
  endif()
endfunction()

# What every library's code is compiled with: the common flags, hidden
# visibility and -fno-gnu-unique (so dlclose really unloads).
function(_vorn_hidden target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  _vorn_common_flags(${target})
  target_compile_options(${target} PRIVATE -fno-gnu-unique)
endfunction()

# The public include folders of other libraries, without linking them.
function(_vorn_headers_of out)
  set(dirs)
  foreach(lib IN LISTS ARGN)
    list(APPEND dirs $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

# Test programs, their helpers, benchmarks and fuzz targets link the platform
# layer with its test seams (sim/libvornplat.so, target vornplat_testing)
# ahead of anything else, and look in sim/ before lib/: that copy is then the
# one the process loads, for them and for every library they load.
# STANDALONE programs link no platform layer: they only get the search order.
function(_vorn_test_platform target)
  cmake_parse_arguments(A "STANDALONE" "" "" ${ARGN})
  set_property(TARGET ${target} PROPERTY VORN_TEST_CODE ON)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../sim:$ORIGIN/../lib")
  if(NOT A_STANDALONE)
    # The copy with the seams comes first on the link line, kept whether or
    # not the program's own objects use it (--as-needed is the default of
    # Debian's g++ without sanitizers): the linker then takes it, and no
    # later lib/libvornplat.so (same SONAME), for every archive that uses a
    # seam, whatever order the archives' dependencies give the libraries.
    target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed"
      $<TARGET_FILE:vornplat_testing> "LINKER:--pop-state")
    target_link_libraries(${target} PRIVATE vornplat_testing)
  endif()
endfunction()

# Compiles a public header alone as C11 and as C++20, at build time.
function(_vorn_header_check name header)
  if(NOT EXISTS ${header})
    return()
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/hdrcheck)
  file(WRITE ${dir}/${name}_c.c "#include \"${header}\"\nint vorn_hdrcheck_c_${name};\n")
  file(WRITE ${dir}/${name}_cxx.cpp "#include \"${header}\"\nint vorn_hdrcheck_cxx_${name};\n")
  add_library(hdrcheck_${name} OBJECT ${dir}/${name}_c.c ${dir}/${name}_cxx.cpp)
  set_target_properties(hdrcheck_${name} PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON
    C_EXTENSIONS OFF CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON)
  target_compile_options(hdrcheck_${name} PRIVATE -Wall -Wextra -Werror)
  # The library's usage requirements: its own include folder and those of the
  # libraries whose headers its header includes (its DEPENDS).
  target_include_directories(hdrcheck_${name} PRIVATE ${VORN_SOURCE_DIR}/include)
  target_link_libraries(hdrcheck_${name} PRIVATE ${name})
endfunction()

# vorn_platform(SOURCES ...): the platform layer, vornplat (platform/). One
# set of objects linked twice, with one SONAME and one version node:
# lib/libvornplat.so (target vornplat) ships and exports vorn::plat except
# its test seams (vorn::plat::testing), which stay inside it, hidden;
# sim/libvornplat.so (target vornplat_testing, never installed) exports the
# seams as well, for test programs, their helpers and benchmarks
# (_vorn_test_platform).
function(vorn_platform)
  cmake_parse_arguments(A "" "" "SOURCES" ${ARGN})
  add_library(vornplat_objects OBJECT ${A_SOURCES})
  set_target_properties(vornplat_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(vornplat_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include
    ${VORN_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/src)
  _vorn_hidden(vornplat_objects)
  target_link_libraries(vornplat_objects PRIVATE Threads::Threads)
  # The shipped node names vorn::plat by patterns that leave out exactly the
  # names beginning "vorn::plat::testing::" (a global pattern wins over a
  # local one, so the exclusion is spelled out letter by letter).
  set(ship "vorn::plat::[!t]*; vorn::plat::t[!e]*; vorn::plat::te[!s]*;
      vorn::plat::tes[!t]*; vorn::plat::test[!i]*; vorn::plat::testi[!n]*;
      vorn::plat::testin[!g]*; vorn::plat::testing[_0-9A-Za-z]*;")
  set(seams "vorn::plat::*;")
  foreach(kind ship seams)
    if(kind STREQUAL "ship")
      set(name vornplat)
      set(dir lib)
    else()
      set(name vornplat_testing)
      set(dir sim)
    endif()
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
    file(WRITE ${map}
      "VORN_VORNPLAT {\n  global:\n    extern \"C++\" {\n      ${${kind}}\n    };\n  local: *;\n};\n")
    add_library(${name} SHARED $<TARGET_OBJECTS:vornplat_objects>)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME vornplat
      LIBRARY_OUTPUT_DIRECTORY ${VORN_OUT}/${dir} INSTALL_RPATH "$ORIGIN")
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
      ${VORN_SOURCE_DIR}/include)
    _vorn_common_flags(${name})
    target_link_options(${name} PRIVATE "-Wl,-soname,libvornplat.so" -Wl,--version-script=${map}
      -Wl,--no-undefined -Wl,-Bsymbolic-functions -Wl,--enable-new-dtags)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
    target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
  endforeach()
  install(TARGETS vornplat LIBRARY DESTINATION lib)
  _vorn_demo_part(vornplat)
  _vorn_demo_part(vornplat_testing)
  add_test(NAME vornplat.exports
    COMMAND bash ${VORN_CMAKE_DIR}/check-exports.sh --cxx-namespace vorn::plat
      --without vorn::plat::testing $<TARGET_FILE:vornplat>)
  add_test(NAME vornplat_testing.exports
    COMMAND bash ${VORN_CMAKE_DIR}/check-exports.sh --cxx-namespace vorn::plat
      --with vorn::plat::testing $<TARGET_FILE:vornplat_testing>)
endfunction()

# vorn_library(<name> SOURCES ... [DEPENDS ...] [PRIVATE_DEPENDS ...] [SYSTEM ...]
#              [EXPORTS exports.txt] [HEADER path] [OUTPUT_DIR dir] [NO_INSTALL])
# DEPENDS are the libraries whose headers and exports the library's users
# see as well; PRIVATE_DEPENDS are linked in only (internal static
# libraries made by vorn_internal); SYSTEM are outside libraries.
function(vorn_library name)
  cmake_parse_arguments(A "NO_INSTALL" "EXPORTS;HEADER;OUTPUT_DIR"
    "SOURCES;DEPENDS;PRIVATE_DEPENDS;SYSTEM" ${ARGN})
  if(NOT A_EXPORTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/exports.txt)
    set(A_EXPORTS ${CMAKE_CURRENT_SOURCE_DIR}/exports.txt)
  endif()
  if(A_EXPORTS AND NOT IS_ABSOLUTE ${A_EXPORTS})
    set(A_EXPORTS ${CMAKE_CURRENT_SOURCE_DIR}/${A_EXPORTS})
  endif()
  if(NOT A_OUTPUT_DIR)
    set(A_OUTPUT_DIR ${VORN_OUT}/lib)
  endif()
  add_library(${name} SHARED ${A_SOURCES})
  string(TOUPPER ${name} up)
  target_compile_definitions(${name} PRIVATE ${up}_BUILD)
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${A_OUTPUT_DIR}
    NO_SONAME OFF
    INSTALL_RPATH "$ORIGIN")
  _vorn_hidden(${name})
  # Unversioned SONAME: the library is found by file name, like a DLL.
  target_link_options(${name} PRIVATE "-Wl,-soname,lib${name}.so")
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_include_directories(${name} PUBLIC ${VORN_SOURCE_DIR}/include)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  _vorn_version_script(${name} "${A_EXPORTS}" script)
  target_link_options(${name} PRIVATE -Wl,--version-script=${script}
    -Wl,--no-undefined -Wl,--no-undefined-version -Wl,-Bsymbolic-functions -Wl,--enable-new-dtags)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${script})
  if(A_DEPENDS)
    target_link_libraries(${name} PUBLIC ${A_DEPENDS})
  endif()
  if(A_PRIVATE_DEPENDS)
    target_link_libraries(${name} PRIVATE ${A_PRIVATE_DEPENDS})
  endif()
  if(NOT name STREQUAL "vornplat")
    target_link_libraries(${name} PRIVATE vornplat)
  endif()
  if(A_SYSTEM)
    target_link_libraries(${name} PRIVATE ${A_SYSTEM})
  endif()
  if(NOT A_NO_INSTALL)
    install(TARGETS ${name} LIBRARY DESTINATION lib)
    _vorn_demo_part(${name})
  endif()
  if(NOT A_HEADER)
    set(A_HEADER ${CMAKE_CURRENT_SOURCE_DIR}/include/vorn/${name}.h)
  endif()
  if(NOT A_NO_INSTALL AND EXISTS ${A_HEADER})
    install(FILES ${A_HEADER} DESTINATION include/vorn)
  endif()
  if(A_EXPORTS)
    _vorn_header_check(${name} ${A_HEADER})
    add_test(NAME ${name}.exports
      COMMAND bash ${VORN_CMAKE_DIR}/check-exports.sh $<TARGET_FILE:${name}> ${A_EXPORTS})
  endif()
endfunction()

# vorn_sim(<name> SOURCES ... [DEPENDS ...] [SYSTEM ...] [EXPORTS file] [FILE_NAME name]):
# a test-only library in sim/ (fixtures and stand-ins for outside libraries),
# never installed. With EXPORTS it is built like a deliverable (version node
# VORN_<NAME>, --no-undefined-version, RUNPATH $ORIGIN) and gets the test
# <name>.exports; an export list that names SIM_control makes a stand-in,
# linked with simcore (simulators/simcore).
function(vorn_sim name)
  cmake_parse_arguments(A "" "EXPORTS;FILE_NAME" "SOURCES;DEPENDS;SYSTEM" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  string(TOUPPER ${name} up)
  target_compile_definitions(${name} PRIVATE ${up}_BUILD)
  # Only tests load it (cmake/lint.sh lets it be built from a tests/ folder).
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${VORN_OUT}/sim
    NO_SONAME OFF VORN_TEST_CODE ON)
  _vorn_hidden(${name})
  list(GET A_SOURCES 0 first)
  if(NOT first MATCHES "^tests/")
    _vorn_demo_part(${name})
  endif()
  if(A_FILE_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_FILE_NAME} PREFIX "" SUFFIX "")
    target_link_options(${name} PRIVATE "-Wl,-soname,${A_FILE_NAME}")
  else()
    target_link_options(${name} PRIVATE "-Wl,-soname,lib${name}.so")
  endif()
  target_include_directories(${name} PRIVATE ${VORN_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,-Bsymbolic-functions -Wl,--enable-new-dtags)
  if(A_EXPORTS)
    if(NOT IS_ABSOLUTE ${A_EXPORTS})
      set(A_EXPORTS ${CMAKE_CURRENT_SOURCE_DIR}/${A_EXPORTS})
    endif()
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
    _vorn_version_script(${name} ${A_EXPORTS} script)
    target_link_options(${name} PRIVATE -Wl,--version-script=${script} -Wl,--no-undefined-version)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${script})
    add_test(NAME ${name}.exports
      COMMAND bash ${VORN_CMAKE_DIR}/check-exports.sh $<TARGET_FILE:${name}> ${A_EXPORTS})
    _vorn_read_exports(${A_EXPORTS} names twins)
    if("SIM_control" IN_LIST names)
      target_link_libraries(${name} PRIVATE simcore)
    endif()
  else()
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN:$ORIGIN/../lib")
  endif()
  if(A_DEPENDS)
    target_link_libraries(${name} PRIVATE ${A_DEPENDS})
  endif()
  if(A_SYSTEM)
    target_link_libraries(${name} PRIVATE ${A_SYSTEM})
  endif()
endfunction()

# vorn_tests(<lib> SOURCES ... [DEPENDS ...] [CLOCK]): tests/test_<lib>, one ctest per case.
# CLOCK labels the cases `clock`: they read a date or a clock, and
# scripts/run-tests runs them again under faketime at instants that catch a
# mix of local and UTC dates.
function(vorn_tests lib)
  cmake_parse_arguments(A "CLOCK" "TIMEOUT" "SOURCES;DEPENDS;PROPERTIES" ${ARGN})
  set(exe test_${lib})
  add_executable(${exe} ${A_SOURCES})
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VORN_OUT}/tests)
  _vorn_common_flags(${exe})
  _vorn_test_code(${exe})
  _vorn_test_pch(${exe})
  _vorn_test_unity(${exe})
  _vorn_test_platform(${exe})
  target_link_options(${exe} PRIVATE -Wl,--enable-new-dtags)
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${VORN_SOURCE_DIR}/include)
  if(TARGET ${lib} AND NOT lib STREQUAL "vornplat")
    target_link_libraries(${exe} PRIVATE ${lib})
  endif()
  target_link_libraries(${exe} PRIVATE ${A_DEPENDS} vorntesting
    GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  if(A_CLOCK)
    if("LABELS" IN_LIST A_PROPERTIES)
      message(FATAL_ERROR "vorn_tests(${lib}): CLOCK sets the labels; give no LABELS")
    endif()
    list(APPEND A_PROPERTIES LABELS clock)
  endif()
  gtest_discover_tests(${exe}
    TEST_PREFIX "${lib}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT}
      # One value per property: gtest_discover_tests splits a value with a
      # semicolon into two arguments, shifting every property after it.
      ENVIRONMENT "VORNPLAT_LIBPATH=${VORN_OUT}/sim"
      ENVIRONMENT_MODIFICATION "VORNPLAT_LISTEN_ADDRESS=set:127.0.0.1"
      ${A_PROPERTIES})
endfunction()

# vorn_program(<name> SOURCES ... [DEPENDS ...] [LIBEXEC]): bin/ or libexec/ program.
function(vorn_program name)
  cmake_parse_arguments(A "LIBEXEC" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(A_LIBEXEC)
    set(dir libexec)
  else()
    set(dir bin)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VORN_OUT}/${dir}
    INSTALL_RPATH "$ORIGIN/../lib")
  _vorn_common_flags(${name})
  target_link_options(${name} PRIVATE -Wl,--enable-new-dtags)
  target_include_directories(${name} PRIVATE ${VORN_SOURCE_DIR}/include)
  target_link_libraries(${name} PRIVATE ${A_DEPENDS} vornplat)
  install(TARGETS ${name} RUNTIME DESTINATION ${dir})
  _vorn_demo_part(${name})
endfunction()

# vorn_bench(<name> SOURCES ... [DEPENDS ...]): on-demand benchmark, never in CI.
function(vorn_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPENDS;DEFINES;INCLUDES" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${name} EXCLUDE_FROM_ALL ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VORN_OUT}/bench)
  _vorn_common_flags(${name})
  _vorn_test_platform(${name})
  target_compile_definitions(${name} PRIVATE ${A_DEFINES})
  target_include_directories(${name} PRIVATE ${VORN_SOURCE_DIR}/include ${A_INCLUDES})
  target_link_libraries(${name} PRIVATE ${A_DEPENDS} benchmark::benchmark Threads::Threads)
  add_dependencies(bench ${name})
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
function(vorn_add_children)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(c IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${c} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${c}/CMakeLists.txt)
      add_subdirectory(${c})
    endif()
  endforeach()
endfunction()

# vorn_internal(<name> STATIC|OBJECT|INTERFACE [SOURCES ...] [DEPENDS ...]
#               [PRIVATE_DEPENDS ...] [HEADERS_OF ...] [DEFINES ...] [INCLUDES ...]
#               [HEADER path] [EXPOSE_SRC] [STANDALONE] [TEST_CODE]):
# a library linked into deliverables (or test programs) and exported by
# none. Hidden visibility, the common flags, -fno-gnu-unique and
# position-independent code, as every deliverable. Its own include/ (and
# the tree's) is public; src/ is private unless EXPOSE_SRC (for its own
# tests only). HEADERS_OF takes the public headers of other libraries
# without linking them (OBJECT libraries whose objects other libraries
# link, or a static library whose header names another's types). HEADER
# is a public header that compiles alone (checked at build time) and is
# installed. STANDALONE links no vornplat (stand-in kits, which are loaded
# where no library of the tree may be). TEST_CODE is a library that only
# test programs link (test support, peers, fixtures): it is compiled as test
# code and links the platform layer with its test seams (vornplat_testing)
# in every configuration, so that its uses of vorn::plat::testing resolve
# there whatever the linker drops as not needed. Anything built from a
# tests/ folder or including a testing header is test code (cmake/lint.sh).
function(vorn_internal name kind)
  cmake_parse_arguments(A "EXPOSE_SRC;STANDALONE;TEST_CODE" "HEADER"
    "SOURCES;DEPENDS;PRIVATE_DEPENDS;HEADERS_OF;DEFINES;INCLUDES" ${ARGN})
  _vorn_headers_of(headers_of ${A_HEADERS_OF})
  set(platform vornplat)
  if(A_STANDALONE)
    set(platform)
  elseif(A_TEST_CODE)
    set(platform vornplat_testing)
  endif()
  if(kind STREQUAL "INTERFACE")
    add_library(${name} INTERFACE)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
      target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    endif()
    target_include_directories(${name} INTERFACE ${VORN_SOURCE_DIR}/include ${A_INCLUDES}
      ${headers_of})
    if(A_DEPENDS)
      target_link_libraries(${name} INTERFACE ${A_DEPENDS})
    endif()
    if(A_TEST_CODE)
      target_link_libraries(${name} INTERFACE ${platform})
    endif()
  elseif(kind MATCHES "^(STATIC|OBJECT)$")
    add_library(${name} ${kind} ${A_SOURCES})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    _vorn_hidden(${name})
    if(A_DEFINES)
      target_compile_definitions(${name} PRIVATE ${A_DEFINES})
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
      target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    endif()
    target_include_directories(${name} PUBLIC ${VORN_SOURCE_DIR}/include ${A_INCLUDES}
      ${headers_of})
    if(A_EXPOSE_SRC)
      target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
    else()
      target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    endif()
    target_link_libraries(${name} PUBLIC ${A_DEPENDS} ${platform})
    if(A_PRIVATE_DEPENDS)
      target_link_libraries(${name} PRIVATE ${A_PRIVATE_DEPENDS})
    endif()
    if(A_TEST_CODE)
      _vorn_test_code(${name})
    endif()
  else()
    message(FATAL_ERROR "vorn_internal(${name}): kind must be STATIC, OBJECT or INTERFACE")
  endif()
  if(A_TEST_CODE)
    if(A_HEADER)
      message(FATAL_ERROR "vorn_internal(${name}): test code installs no HEADER")
    endif()
    set_property(TARGET ${name} PROPERTY VORN_TEST_CODE ON)
  endif()
  if(A_HEADER)
    if(NOT IS_ABSOLUTE ${A_HEADER})
      set(A_HEADER ${CMAKE_CURRENT_SOURCE_DIR}/${A_HEADER})
    endif()
    _vorn_header_check(${name} ${A_HEADER})
    install(FILES ${A_HEADER} DESTINATION include/vorn)
  endif()
endfunction()

# vorn_test_program(<name> SOURCES ... [DEPENDS ...] [DEFINES ...]
#                   [DIR tests|sim|libexec] [STANDALONE]): a helper program
# that tests start (a host, a probe, a peer), built into the test tree's
# tests/ (or sim/, or libexec/ where the program rule looks bare names up)
# and never installed. STANDALONE links only its DEPENDS: a program that
# stands for an outside one, or the control case of a linking test.
function(vorn_test_program name)
  cmake_parse_arguments(A "STANDALONE" "DIR" "SOURCES;DEPENDS;DEFINES" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR tests)
  endif()
  if(NOT A_DIR MATCHES "^(tests|sim|libexec)$")
    message(FATAL_ERROR "vorn_test_program(${name}): DIR must be tests, sim or libexec")
  endif()
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VORN_OUT}/${A_DIR})
  if(A_DIR STREQUAL "sim")
    _vorn_demo_part(${name})
  endif()
  _vorn_common_flags(${name})
  _vorn_test_code(${name})
  if(A_STANDALONE)
    _vorn_test_platform(${name} STANDALONE)
  else()
    _vorn_test_platform(${name})
  endif()
  target_link_options(${name} PRIVATE -Wl,--enable-new-dtags)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${VORN_SOURCE_DIR}/include)
  if(A_DEFINES)
    target_compile_definitions(${name} PRIVATE ${A_DEFINES})
  endif()
  if(A_STANDALONE)
    target_link_libraries(${name} PRIVATE ${A_DEPENDS})
  else()
    target_link_libraries(${name} PRIVATE ${A_DEPENDS} Threads::Threads)
  endif()
endfunction()

# vorn_device_sim(<name> CORE_SOURCES ... MAIN source [DEPENDS ...]): a
# device simulator for the drivers' tests, written on the device kit
# (devcore, simulators/devcore): the static library <name>core (its include/
# public), which tests link to run the device in process, and the program
# <name> in sim/ over it, which end-to-end tests and people start. Never
# installed.
function(vorn_device_sim name)
  cmake_parse_arguments(A "" "MAIN" "CORE_SOURCES;DEPENDS" ${ARGN})
  if(NOT A_CORE_SOURCES OR NOT A_MAIN)
    message(FATAL_ERROR "vorn_device_sim(${name}): CORE_SOURCES and MAIN are required")
  endif()
  vorn_internal(${name}core STATIC SOURCES ${A_CORE_SOURCES} DEPENDS devcore ${A_DEPENDS}
    Threads::Threads)
  vorn_test_program(${name} DIR sim SOURCES ${A_MAIN} DEPENDS ${name}core)
endfunction()

# vorn_fiscal_driver(<name> SOURCES ... [DEPENDS ...] [EXPORTS exports.txt]
#                    [COMMON_ENTRIES [entry ...]] [LOG_BITS ROLE=bit ...]
#                    [TESTS [suite] source ... [suite source ...]]
#                    [TEST_DEPENDS ...] [TEST_TIMEOUT seconds] [CLOCK_TESTS suite ...]
#                    [TEST_ONLY]):
# a fiscal-printer driver. Its sources make the object library <name>_obj
# (ECFIF_DRIVER_BUILD, <NAME>_BUILD, its include/ and src/ public so that the
# tests reach the inner layers), and the deliverable <name> is those objects
# with fpdrvcommon, fpcommon's contract and the export list.
# - The contract entries of fpdrvcommon the driver takes are COMMON_ENTRIES,
#   by default every one its export list names; COMMON_ENTRIES with no name
#   takes none. Only those archive members are linked, and one the driver
#   defines itself is never pulled in.
# - LOG_BITS names the driver's meanings of FPLOG_modo, each a single bit
#   used once: VORN_DRV_LOG_<ROLE>=bit for the driver and its tests. DATA and
#   TRACE are the bits the driver hands the shared routines through its
#   binding (0, no lines, when not given).
# - TESTS makes one test program per suite, test_<name>_<suite> (test_<name>
#   for sources given before any suite name), with <name>_obj and
#   TEST_DEPENDS; a word that is not a source file names the next suite.
#   CLOCK_TESTS names the suites whose cases read a date or a clock
#   (vorn_tests CLOCK).
# - TEST_ONLY builds the driver into sim/, never installed (a driver that
#   only tests load).
function(vorn_fiscal_driver name)
  cmake_parse_arguments(A "TEST_ONLY" "EXPORTS;TEST_TIMEOUT"
    "SOURCES;DEPENDS;COMMON_ENTRIES;LOG_BITS;TESTS;TEST_DEPENDS;CLOCK_TESTS" ${ARGN})
  if(NOT A_EXPORTS)
    set(A_EXPORTS ${CMAKE_CURRENT_SOURCE_DIR}/exports.txt)
  elseif(NOT IS_ABSOLUTE ${A_EXPORTS})
    set(A_EXPORTS ${CMAKE_CURRENT_SOURCE_DIR}/${A_EXPORTS})
  endif()
  string(TOUPPER ${name} up)

  set(bits VORN_DRV_LOG_DATA=0 VORN_DRV_LOG_TRACE=0)
  set(used)
  foreach(pair IN LISTS A_LOG_BITS)
    if(NOT pair MATCHES "^([A-Z][A-Z0-9_]*)=(0x[0-9A-Fa-f]+|[0-9]+)$")
      message(FATAL_ERROR "vorn_fiscal_driver(${name}): LOG_BITS '${pair}' is not ROLE=bit")
    endif()
    set(role ${CMAKE_MATCH_1})
    math(EXPR bit "${CMAKE_MATCH_2}")
    math(EXPR rest "${bit} & (${bit} - 1)")
    if(bit LESS 1 OR bit GREATER 128 OR NOT rest EQUAL 0)
      message(FATAL_ERROR "vorn_fiscal_driver(${name}): ${role}=${CMAKE_MATCH_2} is not one bit of the mode byte")
    endif()
    if(bit IN_LIST used)
      message(FATAL_ERROR "vorn_fiscal_driver(${name}): bit ${CMAKE_MATCH_2} given to two roles")
    endif()
    list(APPEND used ${bit})
    list(FILTER bits EXCLUDE REGEX "^VORN_DRV_LOG_${role}=")
    list(APPEND bits VORN_DRV_LOG_${role}=${bit})
  endforeach()

  get_target_property(offered fpdrvcommon VORN_COMMON_ENTRIES)
  _vorn_read_exports(${A_EXPORTS} exported twins)
  if(NOT A_COMMON_ENTRIES AND NOT "COMMON_ENTRIES" IN_LIST A_KEYWORDS_MISSING_VALUES)
    set(A_COMMON_ENTRIES)
    foreach(entry IN LISTS offered)
      if(entry IN_LIST exported)
        list(APPEND A_COMMON_ENTRIES ${entry})
      endif()
    endforeach()
  endif()
  set(pulls)
  foreach(entry IN LISTS A_COMMON_ENTRIES)
    if(NOT entry IN_LIST offered)
      message(FATAL_ERROR "vorn_fiscal_driver(${name}): fpdrvcommon has no entry ${entry}")
    endif()
    if(NOT entry IN_LIST exported)
      message(FATAL_ERROR "vorn_fiscal_driver(${name}): ${entry} is taken but not in ${A_EXPORTS}")
    endif()
    list(APPEND pulls "-Wl,--undefined=${entry}")
  endforeach()

  vorn_internal(${name}_obj OBJECT SOURCES ${A_SOURCES}
    DEPENDS ecfif fpdrvcommon ${A_DEPENDS} EXPOSE_SRC
    DEFINES ${up}_BUILD ECFIF_DRIVER_BUILD)
  target_compile_definitions(${name}_obj PUBLIC ${bits})

  set(placement)
  if(A_TEST_ONLY)
    set(placement NO_INSTALL OUTPUT_DIR ${VORN_OUT}/sim)
  endif()
  vorn_library(${name} SOURCES $<TARGET_OBJECTS:${name}_obj> DEPENDS ecfif ${A_DEPENDS}
    PRIVATE_DEPENDS fpdrvcommon EXPORTS ${A_EXPORTS} ${placement})
  if(pulls)
    target_link_options(${name} PRIVATE ${pulls})
  endif()
  if(A_TEST_ONLY)
    set_target_properties(${name} ${name}_obj PROPERTIES VORN_TEST_CODE ON)
  endif()

  if(NOT A_TEST_TIMEOUT)
    set(A_TEST_TIMEOUT 120)
  endif()
  set(suite ${name})
  set(word "")
  set(sources)
  foreach(item IN LISTS A_TESTS ITEMS "--")  # "--" ends the last suite
    if(item MATCHES "\\.(c|cc|cpp|cxx)$")
      list(APPEND sources ${item})
      continue()
    endif()
    if(sources)
      set(clock)
      if(word IN_LIST A_CLOCK_TESTS)
        set(clock CLOCK)
      endif()
      vorn_tests(${suite} SOURCES ${sources} DEPENDS ${name}_obj ${A_TEST_DEPENDS}
        TIMEOUT ${A_TEST_TIMEOUT} ${clock})
    endif()
    set(suite ${name}_${item})
    set(word ${item})
    set(sources)
  endforeach()
endfunction()

# vorn_bench_library(<name> SOURCES ... EXPORTS file [DEPENDS ...] [DEFINES ...]
#                    [HEADERS_OF ...]): a shared library built like a
# deliverable from another library's sources with other definitions (a
# variant the benchmarks compare), into sim/, only by the bench target.
function(vorn_bench_library name)
  cmake_parse_arguments(A "" "EXPORTS" "SOURCES;DEPENDS;DEFINES;HEADERS_OF" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_library(${name} SHARED EXCLUDE_FROM_ALL ${A_SOURCES})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VORN_OUT}/sim
    INSTALL_RPATH "$ORIGIN:$ORIGIN/../lib")
  _vorn_hidden(${name})
  target_compile_definitions(${name} PRIVATE ${A_DEFINES})
  _vorn_headers_of(headers_of ${A_HEADERS_OF})
  target_include_directories(${name} PUBLIC ${VORN_SOURCE_DIR}/include ${headers_of})
  _vorn_version_script(${name} ${A_EXPORTS} script)
  target_link_options(${name} PRIVATE -Wl,-soname,lib${name}.so -Wl,--version-script=${script}
    -Wl,--no-undefined -Wl,-Bsymbolic-functions)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${script})
  target_link_libraries(${name} PRIVATE ${A_DEPENDS} vornplat)
  add_dependencies(bench ${name})
endfunction()

# Fuzzing. A fuzz target is written as LLVMFuzzerTestOneInput, its sources
# and its seed corpus in <lib>/fuzz/<name>/ (seeds in seeds/), and declared
# with one vorn_fuzz() call beside its library. In the ordinary build (g++)
# tests/fuzz_<name> is a replay program, and the ctest <name>.seeds runs it
# on the seeds. With VORN_FUZZ (clang, build/fuzz, made by scripts/run-fuzz)
# it is the libFuzzer program, and the whole tree is compiled with coverage.
option(VORN_FUZZ "Build the fuzz targets as libFuzzer programs (clang only)" OFF)
if(VORN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VORN_FUZZ needs clang (scripts/run-fuzz configures it)")
  endif()
  string(APPEND CMAKE_C_FLAGS " -fsanitize=fuzzer-no-link")
  string(APPEND CMAKE_CXX_FLAGS " -fsanitize=fuzzer-no-link")
  # The sanitizer runtime as a shared library: the libraries are linked
  # with --no-undefined, and one runtime serves them and the program.
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -shared-libasan")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -shared-libasan")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
    OUTPUT_VARIABLE _vorn_asan_rt OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(VORN_FUZZ_RUNTIME_DIR ${_vorn_asan_rt} DIRECTORY)
  # clang has no -fno-gnu-unique (nor makes unique symbols): once every
  # folder is read, the option leaves every target.
  function(_vorn_fuzz_drop_gcc_options dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY")
        continue()
      endif()
      get_target_property(opts ${t} COMPILE_OPTIONS)
      if(opts)
        list(REMOVE_ITEM opts -fno-gnu-unique)
        set_property(TARGET ${t} PROPERTY COMPILE_OPTIONS ${opts})
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(d IN LISTS subdirs)
      _vorn_fuzz_drop_gcc_options(${d})
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${VORN_SOURCE_DIR} CALL _vorn_fuzz_drop_gcc_options ${VORN_SOURCE_DIR})
else()
  # The replay main shared by every target (testing/fuzz/replay.cpp).
  add_library(vornfuzzreplay STATIC EXCLUDE_FROM_ALL ${VORN_SOURCE_DIR}/testing/fuzz/replay.cpp)
  _vorn_common_flags(vornfuzzreplay)
  _vorn_test_code(vornfuzzreplay)
endif()

# vorn_fuzz(<name> SOURCES ... [DEPENDS ...])
function(vorn_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name})
  if(NOT IS_DIRECTORY ${dir}/seeds)
    message(FATAL_ERROR "vorn_fuzz(${name}): no seed folder ${dir}/seeds")
  endif()
  set(exe fuzz_${name})
  vorn_test_program(${exe} SOURCES ${A_SOURCES} DEPENDS ${A_DEPENDS})
  target_include_directories(${exe} PRIVATE ${dir} ${VORN_SOURCE_DIR}/testing/fuzz/include)
  if(VORN_FUZZ)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    set_property(TARGET ${exe} APPEND_STRING PROPERTY INSTALL_RPATH ":${VORN_FUZZ_RUNTIME_DIR}")
    # scripts/run-fuzz finds the targets and their folders here.
    file(GENERATE OUTPUT ${VORN_OUT}/fuzz/${name}.target CONTENT "${dir}\n")
  else()
    target_link_libraries(${exe} PRIVATE vornfuzzreplay)
    add_test(NAME ${name}.seeds COMMAND ${exe} ${dir}/seeds)
    set_tests_properties(${name}.seeds PROPERTIES TIMEOUT 300 LABELS fuzz
      ENVIRONMENT "VORNPLAT_LIBPATH=${VORN_OUT}/sim;VORNPLAT_LISTEN_ADDRESS=127.0.0.1")
  endif()
endfunction()

# Every target's own source files, one "target<TAB>test|ship<TAB>path" a
# line, in vorn-targets.txt of the build folder once every folder is read:
# cmake/lint.sh checks there that only test code is built from tests/
# folders or includes a testing header.
function(_vorn_list_sources dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(test ${t} VORN_TEST_CODE)
    if(test)
      set(kind test)
    else()
      set(kind ship)
    endif()
    get_target_property(srcdir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    foreach(f IN LISTS sources)
      if(f MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH f BASE_DIRECTORY ${srcdir} NORMALIZE)
      set_property(GLOBAL APPEND_STRING PROPERTY VORN_TARGET_SOURCES "${t}\t${kind}\t${f}\n")
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    _vorn_list_sources(${d})
  endforeach()
endfunction()
function(_vorn_write_target_sources)
  set_property(GLOBAL PROPERTY VORN_TARGET_SOURCES "")
  _vorn_list_sources(${VORN_SOURCE_DIR})
  get_property(body GLOBAL PROPERTY VORN_TARGET_SOURCES)
  file(CONFIGURE OUTPUT ${VORN_OUT}/vorn-targets.txt CONTENT "${body}" @ONLY)
endfunction()
cmake_language(DEFER DIRECTORY ${VORN_SOURCE_DIR} CALL _vorn_write_target_sources)
function(_vorn_demos_target)
  get_property(parts GLOBAL PROPERTY VORN_DEMO_TARGETS)
  add_custom_target(demos)
  if(parts)
    add_dependencies(demos ${parts})
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${VORN_SOURCE_DIR} CALL _vorn_demos_target)
