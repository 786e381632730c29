# Shared compile settings and the one-line helpers for libraries and tests.

add_library(ne_warnings INTERFACE)
target_compile_options(ne_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
  # At -O2 GCC 12 reports null dereferences and memcpy overlaps inside libstdc++'s own
  # inlined string and streambuf code, none of them real; unoptimised builds keep both.
  $<$<CONFIG:Debug>:-Wnull-dereference>
  $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
if(NE_WARNINGS_AS_ERRORS)
  target_compile_options(ne_warnings INTERFACE -Werror)
endif()

# ne_library(NAME SOURCES... [DEPS ...]): one static library of the project with its
# public headers reachable from the source root ("platform/foundation/ns_url.h").
function(ne_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ne_warnings ${ARG_PRIVATE_DEPS})
endfunction()

# ne_test(path/to/foo_test.cc [DEPS ...]): one GoogleTest executable per test file,
# registered with CTest test by test.
function(ne_test source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main ne_warnings)
  # Tests find the built bundles and helper programs through these.
  target_compile_definitions(${name} PRIVATE
    NE_BINARY_DIR="${PROJECT_BINARY_DIR}" NE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# ne_add_subdirectories(dir...): adds each folder that has a CMakeLists.txt.
macro(ne_add_subdirectories)
  foreach(_ne_dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_ne_dir}/CMakeLists.txt)
      add_subdirectory(${_ne_dir})
    endif()
  endforeach()
endmacro()

# ne_program(TARGET): the link of a program that users run. What the process pays before
# main() is the loader's work on every shared library (mapping, relocations, symbol
# look-ups), so libstdc++ and libgcc go into the program (nothing else it loads needs
# them; Boost's libraries are static too), libraries it does not use are dropped
# (--as-needed), unused sections are left out, and relative relocations are packed
# (DT_RELR). The sanitizer builds keep the ordinary link: their run-times expect the
# shared C++ library.
function(ne_program name)
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${name} PRIVATE
      -static-libstdc++ -static-libgcc
      LINKER:--as-needed LINKER:-O1 LINKER:--gc-sections LINKER:-z,pack-relative-relocs)
  endif()
endfunction()

# ne_static_magic(TARGET): libmagic as an interface target, from its static archive with
# those of the compression libraries it calls where they are installed (fewer shared
# libraries for the service program to load), else the shared library.
function(ne_static_magic name)
  find_library(NE_MAGIC_ARCHIVE NAMES libmagic.a)
  find_library(NE_LZMA_ARCHIVE NAMES liblzma.a)
  find_library(NE_BZ2_ARCHIVE NAMES libbz2.a)
  find_package(ZLIB REQUIRED)
  add_library(${name} INTERFACE)
  if(NE_MAGIC_ARCHIVE AND NE_LZMA_ARCHIVE AND NE_BZ2_ARCHIVE)
    target_include_directories(${name} INTERFACE ${MAGIC_INCLUDE_DIRS})
    target_link_libraries(${name} INTERFACE
      ${NE_MAGIC_ARCHIVE} ${NE_LZMA_ARCHIVE} ${NE_BZ2_ARCHIVE} ZLIB::ZLIB Threads::Threads)
  else()
    target_link_libraries(${name} INTERFACE PkgConfig::MAGIC)
  endif()
endfunction()
