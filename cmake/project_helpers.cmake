# Shared compile settings and the one-line helpers for libraries and tests.

include(${CMAKE_CURRENT_LIST_DIR}/include_check.cmake)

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

# ne_library(NAME [OBJECT] [SOURCES...] [PRIVATE_HEADERS ...] [HOST_HEADERS ...] [DEPS ...]
#            [PRIVATE_DEPS ...]):
# one library of the project, static (or an object library: its objects go into each
# program that links it; or, without sources, its headers alone). Headers are named from the source root in every folder
# ("platform/foundation/ns_url.h"), but a library and what links it see different trees:
#   - its own sources see every header of its own folder (and of its subfolders that are no
#     target of their own), and the public headers of the libraries it links;
#   - what links it sees its public headers only: the headers of its folder but those
#     listed in PRIVATE_HEADERS, which stay with the library's own sources, and those listed
#     in HOST_HEADERS, which only what links NAME_host sees as well (the host's controls of
#     the platform, which extension code must not reach).
# Each tree is a folder of links in the build directory, made again at every configure; a
# header added to the folder is found at the next build. A header that says it is
# "Private to NAME" must be listed, so that its comment and the build agree; so must one
# that says it is "For the host only (NAME_host)".
# The lists are kept in the target's NE_PRIVATE_HEADERS and NE_HOST_HEADERS properties,
# which the layering check of the test suite reads (tests/layering).
function(ne_library name)
  cmake_parse_arguments(ARG "OBJECT" "" "SOURCES;PRIVATE_HEADERS;HOST_HEADERS;DEPS;PRIVATE_DEPS"
                        ${ARGN})
  if(NOT ARG_SOURCES)
    set(scope INTERFACE)
    add_library(${name} INTERFACE)
  elseif(ARG_OBJECT)
    set(scope PUBLIC)
    add_library(${name} OBJECT ${ARG_SOURCES})
  else()
    set(scope PUBLIC)
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(parent ${folder} DIRECTORY)

  # The headers of the folder and of its subfolders ("storyboard/storyboard_reader.h"), but
  # for a subfolder with a CMakeLists.txt of its own, which is another target's.
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB_RECURSE other_targets CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(other ${other_targets})
    get_filename_component(other ${other} DIRECTORY)
    list(FILTER headers EXCLUDE REGEX "^${other}/")
  endforeach()
  foreach(header ${ARG_PRIVATE_HEADERS} ${ARG_HOST_HEADERS})
    if(NOT header IN_LIST headers)
      message(FATAL_ERROR "${name}: the private header ${folder}/${header} does not exist")
    endif()
  endforeach()
  set(public_root ${PROJECT_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${public_root})
  file(MAKE_DIRECTORY ${public_root}/${folder})
  set(private_paths "")
  set(host_paths "")
  set(host_root ${PROJECT_BINARY_DIR}/include-host/${name})
  file(REMOVE_RECURSE ${host_root})
  foreach(header ${headers})
    if(header IN_LIST ARG_PRIVATE_HEADERS)
      list(APPEND private_paths ${folder}/${header})
      continue()
    endif()
    if(header IN_LIST ARG_HOST_HEADERS)
      list(APPEND host_paths ${folder}/${header})
      get_filename_component(subfolder ${header} DIRECTORY)
      file(MAKE_DIRECTORY ${host_root}/${folder}/${subfolder})
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${host_root}/${folder}/${header}
           SYMBOLIC)
      continue()
    endif()
    file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${header} claim REGEX "^// Private to ${name}[:.]")
    if(claim)
      message(FATAL_ERROR
        "${folder}/${header} says it is private to ${name}: list it in PRIVATE_HEADERS")
    endif()
    file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${header} claim
         REGEX "^// For the host only \\(${name}_host\\)")
    if(claim)
      message(FATAL_ERROR
        "${folder}/${header} says it is for the host only: list it in HOST_HEADERS")
    endif()
    get_filename_component(subfolder ${header} DIRECTORY)
    file(MAKE_DIRECTORY ${public_root}/${folder}/${subfolder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${public_root}/${folder}/${header}
         SYMBOLIC)
  endforeach()
  # The library's own tree links each header of its folder, not the folder itself: through a
  # link to the folder, "service/../platform/foundation/curl_transfer.h" would reach the
  # whole source tree, private headers and all.
  set(own_root ${PROJECT_BINARY_DIR}/include-own/${name})
  file(REMOVE_RECURSE ${own_root})
  file(MAKE_DIRECTORY ${own_root}/${folder})
  foreach(header ${headers})
    get_filename_component(subfolder ${header} DIRECTORY)
    file(MAKE_DIRECTORY ${own_root}/${folder}/${subfolder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${own_root}/${folder}/${header}
         SYMBOLIC)
  endforeach()
  # And no include may walk out of the folder by "..", which would find a private header
  # beside the source that names it.
  set(own_files ${headers})
  foreach(source ${ARG_SOURCES})
    if(NOT source MATCHES "^\\$<")
      list(APPEND own_files ${source})
    endif()
  endforeach()
  ne_refuse_walking_includes(${CMAKE_CURRENT_SOURCE_DIR} ${own_files})

  if(scope STREQUAL INTERFACE)
    target_include_directories(${name} INTERFACE ${public_root})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  else()
    target_include_directories(${name} PUBLIC ${public_root} PRIVATE ${own_root})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ne_warnings ${ARG_PRIVATE_DEPS})
  endif()
  set_target_properties(${name} PROPERTIES NE_PRIVATE_HEADERS "${private_paths}"
                                           NE_HOST_HEADERS "${host_paths}")
  # What the host links to see the host-only headers besides the public ones.
  if(ARG_HOST_HEADERS)
    add_library(${name}_host INTERFACE)
    target_include_directories(${name}_host INTERFACE ${host_root})
    target_link_libraries(${name}_host INTERFACE ${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY NE_LIBRARIES ${name})
endfunction()

# ne_test(path/to/foo_test.cc [DEPS ...]): one GoogleTest executable per test file,
# registered with CTest test by test. A parameterised test is named by its row's name alone
# (NO_PRETTY_VALUES): the printed value after it would put spaces in the name, and CTest's
# record of each test's last time (which it uses to start the longest tests first) cannot
# read a name with spaces, so those tests would always be started last.
function(ne_test source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main ne_warnings)
  # A test may look at a library's private parts, and shares helpers under tests/.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # Tests find the built bundles and helper programs through these.
  target_compile_definitions(${name} PRIVATE
    NE_BINARY_DIR="${PROJECT_BINARY_DIR}" NE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# ne_add_subdirectories(dir...): adds each folder that has a CMakeLists.txt.
macro(ne_add_subdirectories)
  foreach(_ne_dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_ne_dir}/CMakeLists.txt)
      add_subdirectory(${_ne_dir})
    endif()
  endforeach()
endmacro()

# ne_program(TARGET [UNORDERED]): the link of a program that users run. What the process
# pays before main() is the loader's work on every shared library (mapping, relocations,
# symbol look-ups), so libstdc++ and libgcc go into the program (nothing else it loads
# needs them; Boost's libraries are static too), libraries it does not use are dropped
# (--as-needed) and unused sections are left out. The kernel maps a program's pages in
# windows of 64 KiB around each one touched, so the code a run executes, spread over the
# whole text, would keep all of it resident: where lld, valgrind and Python are installed
# lld lays out first the functions that one ordinary run of the service program executes,
# which keeps about 0.75 MiB of its code out of memory (docs/performance.md). The list,
# ${NE_STARTUP_ORDER}, is made by the build from a copy of the program linked without it
# (UNORDERED), whenever that copy changes (bundles/AttachmentServiceExtension). lld 14
# cannot mark packed relative relocations as glibc requires, so they are packed (DT_RELR)
# only with the system linker. The sanitizer builds keep the ordinary link: their
# run-times expect the shared C++ library.
find_program(NE_LLD NAMES ld.lld)
find_program(NE_VALGRIND NAMES valgrind)
find_program(NE_PYTHON3 NAMES python3)
set(NE_STARTUP_ORDER "")
if(NE_LLD AND NE_VALGRIND AND NE_PYTHON3 AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(NE_STARTUP_ORDER ${CMAKE_BINARY_DIR}/startup-order.txt)
elseif(NE_LLD AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  message(STATUS "valgrind or python3 not found: the programs are linked without the order "
                 "of the functions a run executes (about 0.75 MiB more resident code)")
endif()
function(ne_program name)
  cmake_parse_arguments(ARG "UNORDERED" "" "" ${ARGN})
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${name} PRIVATE
      -static-libstdc++ -static-libgcc
      LINKER:--as-needed LINKER:-O1 LINKER:--gc-sections)
    if(NE_LLD)
      target_link_options(${name} PRIVATE -fuse-ld=lld)
      if(NE_STARTUP_ORDER AND NOT ARG_UNORDERED)
        target_link_options(${name} PRIVATE
          LINKER:--symbol-ordering-file=${NE_STARTUP_ORDER} LINKER:--no-warn-symbol-ordering)
        set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${NE_STARTUP_ORDER})
        add_dependencies(${name} ne_startup_order)
      endif()
    else()
      target_link_options(${name} PRIVATE LINKER:-z,pack-relative-relocs)
    endif()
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
