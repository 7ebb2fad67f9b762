# Shared build settings and helpers for every target of the project.

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 knows C++23 as c++2b.
  set(CMAKE_CXX23_STANDARD_COMPILE_OPTION "-std=c++2b")
  set(CMAKE_CXX23_EXTENSION_COMPILE_OPTION "-std=gnu++2b")
endif()

find_program(CCACHE_PROGRAM ccache)
# A launcher given on the command line (-DCMAKE_CXX_COMPILER_LAUNCHER=…, e.g. one
# that times each compile) takes the place of ccache.
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# std::expected with libstdc++ 12 needs clang 16 and a raised feature macro
# (cmake/ClangExpected.h says why); clang 14 and 15 cannot compile the tree.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    message(FATAL_ERROR "clang 16 or newer is needed for std::expected (CC=clang-16 CXX=clang++-16)")
  endif()
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/ClangExpected.h>")
endif()

set(VANTOR_WARNINGS -Wall -Wextra)

# The plug-ins link with every symbol resolved (${VANTOR_NO_UNDEFINED}), except under
# clang's sanitizers: their runtimes other than AddressSanitizer's are linked into the
# programs alone (statically), so a shared object's calls into them stay open until a
# program loads it.
set(VANTOR_NO_UNDEFINED -Wl,--no-undefined)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (VANTOR_SANITIZE OR VANTOR_TSAN OR VANTOR_FUZZ))
  set(VANTOR_NO_UNDEFINED "")
endif()

# lld links the sanitizer builds' test programs in a third of the time GNU ld takes, and
# linking is most of an incremental build; GNU ld stays where lld is not installed.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" VANTOR_HAVE_LLD)
if(VANTOR_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(VANTOR_SANITIZE AND VANTOR_TSAN)
  message(FATAL_ERROR "VANTOR_SANITIZE and VANTOR_TSAN cannot be combined")
endif()
if(VANTOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  option(VANTOR_SHARED_SANITIZER_RUNTIME "clang: link AddressSanitizer's runtime as a shared library" ON)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND VANTOR_SHARED_SANITIZER_RUNTIME)
    # The runtime as a shared library, as GCC links it. Linked into each program, its
    # allocator is the first frame of every block's stack, and to match a leak
    # suppression (`leak:libfontconfig.so`) LeakSanitizer names that frame with
    # llvm-symbolizer, which then reads the whole program's symbols and debug lines:
    # about 0.4 CPU-s at the end of most widget test cases, against 0.04 for the
    # runtime's own small library (docs/CONVENTIONS.md, Build).
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
      OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(EXISTS "${asan_runtime}")
      get_filename_component(asan_runtime_dir "${asan_runtime}" DIRECTORY)
      add_link_options(-shared-libasan "LINKER:-rpath,${asan_runtime_dir}")
    endif()
  endif()
endif()
if(VANTOR_FUZZ)
  # Every library is instrumented for coverage; only the fuzzer executables link libFuzzer.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VANTOR_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # The code asks `__SANITIZE_THREAD__`, as GCC defines it under -fsanitize=thread;
  # clang says so only through __has_feature(thread_sanitizer), so its thread
  # sanitizer build would take the roads meant for other builds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_definitions(__SANITIZE_THREAD__=1)
  endif()
endif()

# Debug information of the checked builds (sanitizers at Debug): line tables and
# functions only (-g1, after the build type's -g, so it wins). The sanitizers' reports
# name the same functions, files and lines (inlined frames too) and the stack objects
# ASan describes come from its own tables; what goes is the debugger's view of locals
# and types, which no workflow here uses (docs/CONVENTIONS.md, Build: the figures).
# -DVANTOR_CHECKED_DEBUG_INFO=-g gives the full level back for a session in a debugger.
set(VANTOR_CHECKED_DEBUG_INFO -g1 CACHE STRING "Debug information level of the sanitizer builds at Debug")
if((VANTOR_SANITIZE OR VANTOR_TSAN) AND CMAKE_BUILD_TYPE STREQUAL "Debug" AND VANTOR_CHECKED_DEBUG_INFO)
  add_compile_options(${VANTOR_CHECKED_DEBUG_INFO})
endif()

# The pixel loops that the tests run over whole frames (the CPU-executed GPU layer's
# kernels, the simulated camera's photo rendering, the still encoders' pixel
# conversions) are compiled with -O2 in the checked builds too (sanitizers at Debug),
# still instrumented: at -O0 every intrinsic, vector element and accessor in them is a
# call, and those loops took more than half of the test run's CPU time. A target or
# file adds ${VANTOR_HOT_LOOP_OPTIONS} to its compile options; elsewhere it is empty.
# The GPU layer (the largest share: 39 units, 570 CPU-s at -O2) takes
# ${VANTOR_GPU_HOT_LOOP_OPTIONS} instead, -O1 under ASan: 28 % less compile time for
# a few per cent more test time in its heaviest kernels (docs/CONVENTIONS.md, Build). -DVANTOR_HOT_LOOP_OVERRIDE=<options>
# sets both, to time another level.
set(VANTOR_HOT_LOOP_OPTIONS "")
set(VANTOR_GPU_HOT_LOOP_OPTIONS "")
if((VANTOR_SANITIZE OR VANTOR_TSAN) AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(VANTOR_HOT_LOOP_OPTIONS -O2)
  set(VANTOR_GPU_HOT_LOOP_OPTIONS -O2)
  if(VANTOR_SANITIZE)
    set(VANTOR_GPU_HOT_LOOP_OPTIONS -O1)
  endif()
endif()
if(DEFINED VANTOR_HOT_LOOP_OVERRIDE)
  set(VANTOR_HOT_LOOP_OPTIONS ${VANTOR_HOT_LOOP_OVERRIDE})
  set(VANTOR_GPU_HOT_LOOP_OPTIONS ${VANTOR_HOT_LOOP_OVERRIDE})
endif()

# vantor_add_library(<target> [STATIC] [UNITY] SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# A library whose public headers live in include/ beside its CMakeLists.txt.
# Frameworks and platform layers are shared; the app's parts pass STATIC.
# UNITY: compiled as a unity build, as the test programs that ask for it (batches of
# VANTOR_UNITY_BATCH_SIZE files; a file with compile options of its own, such as the
# hot-loop files, or with SKIP_UNITY_BUILD_INCLUSION compiled alone): the Qt, standard
# library and framework headers its files share are parsed and their templates
# instrumented once a batch. The file-local names of its files (anonymous namespaces,
# `static` functions and constants, file-scope `using` declarations and directives) are
# then unique within the library. -DVANTOR_UNITY_LIBRARIES=OFF compiles every file on
# its own (to find a clash, or to time the difference).
option(VANTOR_UNITY_LIBRARIES "Compile the libraries that ask for it as unity builds" ON)
function(vantor_add_library target)
  cmake_parse_arguments(ARG "STATIC;UNITY" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_STATIC)
    add_library(${target} STATIC ${ARG_SOURCES})
  else()
    add_library(${target} ${ARG_SOURCES})
  endif()
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${VANTOR_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET default
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  if(VANTOR_UNITY_LIBRARIES AND ARG_UNITY)
    # Made at the end of the defining CMakeLists.txt, which may add sources and set
    # their properties after this call; the test archive takes the units' objects.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _vantor_unity_sources ${target})")
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  vantor_add_test_archive(${target})
endfunction()

# The test programs link our libraries as archives: a process of a program linked to
# the shared libraries spends half its CPU time in the dynamic loader (symbol lookups
# over a few hundred objects, the relocation of the sanitizers' data page by page), and
# CTest starts one a case (docs/CONVENTIONS.md, Build: the test phase). Each library of
# vantor_add_library has a twin, <library>-archive, for the test programs: a thin archive
# of the library's own objects (`$<TARGET_OBJECTS:…>`), so that nothing compiles twice,
# linking the twins of what the library links. The app, its plug-ins, the hosts and the
# benchmarks keep the shared libraries.
#
# A test program that loads a plug-in keeps the shared libraries as well: a plug-in
# links some of them (the settings, the defaults, the dispatch queues), and beside
# archive copies in the program the process would hold two copies of their globals (two
# main queues, two defaults stores). Such a program is found from its links: it links,
# itself or through a library, the dynamic loader's library (`${CMAKE_DL_LIBS}`, which
# every plug-in loader links for dlopen), or it depends on a plug-in (a MODULE library)
# to be built. The configure step stops when a program on archives still reaches a
# shared library of ours, and the test VantorTestPrograms.LinkedAsIntended reads the
# programs' dynamic sections.
# -DVANTOR_TEST_ARCHIVES=OFF links every test program to the shared libraries.
option(VANTOR_TEST_ARCHIVES "Link the test programs to archives of our libraries' objects" ON)
set(VANTOR_USE_TEST_ARCHIVES OFF)
if(VANTOR_TEST_ARCHIVES AND BUILD_SHARED_LIBS AND VANTOR_TESTS)
  set(VANTOR_USE_TEST_ARCHIVES ON)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _vantor_check_test_links)
endif()

# vantor_add_test_archive(<target>)
# Gives a library that test programs link, and that is not made by vantor_add_library,
# its twin (an object or interface library that links one of ours, say).
function(vantor_add_test_archive target)
  if(VANTOR_USE_TEST_ARCHIVES)
    set_property(GLOBAL PROPERTY _VANTOR_TEST_ARCHIVE_OF_${target} ${target}-archive)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _vantor_make_test_archive ${target})")
  endif()
endfunction()

# What a twin or a test program on archives links in place of the entry `link`, in
# `out_var`: the entry's twin when there is one (decided when the build is generated,
# so that a library defined later counts), else the entry. Imported targets, flags,
# paths and generator expressions stay as they are.
function(_vantor_test_archive_entry link out_var)
  set(${out_var} ${link} PARENT_SCOPE)
  if(link MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
    _vantor_test_archive_entry(${CMAKE_MATCH_1} entry)
    set(${out_var} "$<LINK_ONLY:${entry}>" PARENT_SCOPE)
    return()
  endif()
  # Directory marks (::@…) of links given from another folder stay too.
  if(link MATCHES "::|^-|^/|^\\$<")
    return()
  endif()
  if(TARGET ${link})
    # A target defined by now has its twin announced by now, if it has one.
    get_property(twin GLOBAL PROPERTY _VANTOR_TEST_ARCHIVE_OF_${link})
    if(twin)
      set(${out_var} ${twin} PARENT_SCOPE)
    endif()
    return()
  endif()
  set(${out_var} "$<IF:$<TARGET_EXISTS:${link}-archive>,${link}-archive,${link}>" PARENT_SCOPE)
endfunction()

# _vantor_test_archive_entry of each entry given, in order, into `out_var`.
function(_vantor_test_archive_entries out_var)
  set(mapped "")
  foreach(link IN LISTS ARGN)
    _vantor_test_archive_entry("${link}" entry)
    list(APPEND mapped "${entry}")
  endforeach()
  set(${out_var} "${mapped}" PARENT_SCOPE)
endfunction()

# The twin of `target` (see above), made at the end of the target's directory, where its
# links have been given and the names they use are found.
function(_vantor_make_test_archive target)
  get_target_property(type ${target} TYPE)
  get_target_property(links ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(NOT links OR type STREQUAL "INTERFACE_LIBRARY")
    set(links "")
  endif()
  if(NOT interface)
    set(interface "")
  endif()
  # What the library's users link (its interface) stays usable by them; what it links
  # for itself only (a shared library's private links) is linked after it, LINK_ONLY.
  set(entries ${interface})
  if(type STREQUAL "SHARED_LIBRARY")
    foreach(link IN LISTS links)
      if(link MATCHES "^::@")
        list(APPEND entries "${link}")
      elseif(NOT link IN_LIST interface)
        list(APPEND entries "$<LINK_ONLY:${link}>")
      endif()
    endforeach()
  endif()
  _vantor_test_archive_entries(mapped ${entries})
  set(twin ${target}-archive)
  if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "STATIC_LIBRARY")
    add_library(${twin} STATIC $<TARGET_OBJECTS:${target}>)
    # A thin archive: it names the library's objects instead of holding copies.
    set_target_properties(${twin} PROPERTIES
      OUTPUT_NAME ${target}
      ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/archives
      STATIC_LIBRARY_OPTIONS --thin
      EXCLUDE_FROM_ALL ON)
  elseif(type STREQUAL "OBJECT_LIBRARY" OR type STREQUAL "INTERFACE_LIBRARY")
    add_library(${twin} INTERFACE)
    if(type STREQUAL "OBJECT_LIBRARY")
      # An object library's objects go into the program that links it.
      list(PREPEND mapped "$<TARGET_OBJECTS:${target}>")
      add_dependencies(${twin} ${target})
    endif()
  else()
    message(FATAL_ERROR "${target}: a ${type} has no archive for the test programs")
  endif()
  foreach(property INCLUDE_DIRECTORIES SYSTEM_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS
      COMPILE_FEATURES LINK_OPTIONS LINK_DIRECTORIES LINK_DEPENDS SOURCES POSITION_INDEPENDENT_CODE)
    get_target_property(value ${target} INTERFACE_${property})
    if(value)
      set_property(TARGET ${twin} PROPERTY INTERFACE_${property} "${value}")
    endif()
  endforeach()
  set_property(TARGET ${twin} PROPERTY INTERFACE_LINK_LIBRARIES "${mapped}")
endfunction()

# The entries `target` links directly (LINK_LIBRARIES, and for a library its
# INTERFACE_LINK_LIBRARIES) as they resolve now: $<LINK_ONLY:…> unwrapped, the twin
# choice of _vantor_test_archive_entry made, objects and directory marks left out.
function(_vantor_direct_links target out_var)
  set(links "")
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  set(properties INTERFACE_LINK_LIBRARIES)
  if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
    list(APPEND properties LINK_LIBRARIES)
  endif()
  foreach(property IN LISTS properties)
    get_target_property(values ${target} ${property})
    if(NOT values)
      continue()
    endif()
    foreach(value IN LISTS values)
      if(value MATCHES "^\\$<LINK_ONLY:(.+)>$")
        set(value "${CMAKE_MATCH_1}")
      endif()
      if(value MATCHES "^\\$<IF:\\$<TARGET_EXISTS:([^>]+)>,([^,]+),([^>]+)>$")
        if(TARGET ${CMAKE_MATCH_1})
          set(value ${CMAKE_MATCH_2})
        else()
          set(value ${CMAKE_MATCH_3})
        endif()
      endif()
      if(NOT value MATCHES "^::@|^\\$<TARGET_OBJECTS:")
        list(APPEND links ${value})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES links)
  set(${out_var} ${links} PARENT_SCOPE)
endfunction()

# The targets and names `target` links, itself and through what it links, in `out_var`.
function(_vantor_link_closure target out_var)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(TARGET ${current})
      _vantor_direct_links(${current} links)
      list(APPEND queue ${links})
    endif()
  endwhile()
  list(REMOVE_ITEM seen ${target})
  set(${out_var} ${seen} PARENT_SCOPE)
endfunction()

# Run at the end of a test program's directory: the program links the twins unless
# it loads plug-ins (see above).
function(_vantor_link_test_to_archives program)
  # The loader's library as linked by the program or a library of ours (imported
  # libraries that link it for themselves do not count).
  _vantor_link_closure(${program} closure)
  set(loads OFF)
  foreach(item ${program} ${closure})
    if(TARGET ${item})
      get_target_property(imported ${item} IMPORTED)
      if(NOT imported)
        _vantor_direct_links(${item} links)
        if(CMAKE_DL_LIBS IN_LIST links OR "dl" IN_LIST links OR "-ldl" IN_LIST links)
          set(loads ON)
        endif()
      endif()
    endif()
  endforeach()
  get_target_property(dependencies ${program} MANUALLY_ADDED_DEPENDENCIES)
  foreach(dependency IN LISTS dependencies)
    if(TARGET ${dependency})
      get_target_property(type ${dependency} TYPE)
      if(type STREQUAL "MODULE_LIBRARY")
        set(loads ON)
      endif()
    endif()
  endforeach()
  if(loads)
    set_property(GLOBAL APPEND PROPERTY _VANTOR_TESTS_ON_SHARED_LIBRARIES ${program})
    return()
  endif()
  get_target_property(links ${program} LINK_LIBRARIES)
  _vantor_test_archive_entries(mapped ${links})
  set_property(TARGET ${program} PROPERTY LINK_LIBRARIES "${mapped}")
  set_property(GLOBAL APPEND PROPERTY _VANTOR_TESTS_ON_ARCHIVES ${program})
endfunction()

# Run when the whole project is configured: no program on archives reaches a shared
# library or a plug-in of ours; the test that reads the programs' dynamic sections.
function(_vantor_check_test_links)
  get_property(on_archives GLOBAL PROPERTY _VANTOR_TESTS_ON_ARCHIVES)
  get_property(on_shared GLOBAL PROPERTY _VANTOR_TESTS_ON_SHARED_LIBRARIES)
  set(archive_files "")
  foreach(program IN LISTS on_archives)
    _vantor_link_closure(${program} closure)
    foreach(item IN LISTS closure)
      if(TARGET ${item})
        get_target_property(type ${item} TYPE)
        get_target_property(imported ${item} IMPORTED)
        if(type MATCHES "^(SHARED|MODULE)_LIBRARY$" AND NOT imported)
          message(FATAL_ERROR "${program} links our libraries' archives and still reaches the shared ${item}")
        endif()
      endif()
    endforeach()
    list(APPEND archive_files "$<TARGET_FILE:${program}>")
  endforeach()
  set(shared_files "")
  foreach(program IN LISTS on_shared)
    list(APPEND shared_files "$<TARGET_FILE:${program}>")
  endforeach()
  add_test(NAME VantorTestPrograms.LinkedAsIntended
    COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/check-test-links.sh ${CMAKE_BINARY_DIR}/lib
      --archives ${archive_files} --shared ${shared_files}
    COMMAND_EXPAND_LISTS)
  set_tests_properties(VantorTestPrograms.LinkedAsIntended PROPERTIES LABELS Testing TIMEOUT 120)
endfunction()

# A test program that passes UNITY to vantor_add_test compiles as a unity build:
# each batch of its sources is one unit, so the templates its files share
# (GoogleTest, the standard library, JSON, Qt) are instantiated, instrumented and
# compiled once a batch rather than once a file. Its files' file-local names
# (anonymous namespaces, static functions and constants, using-declarations) must
# then be unique within the target. -DVANTOR_UNITY_TESTS=OFF compiles every file
# on its own (to find a clash, or to time the difference).
option(VANTOR_UNITY_TESTS "Compile the test programs that ask for it as unity builds" ON)
set(VANTOR_UNITY_BATCH_SIZE 8 CACHE STRING "Source files of a test program per unity unit")

# Paths in a unit's compile line or text make the unit's ccache key depend on where
# the checkout is, so a fresh clone of the same commit (CI's) would miss the cache of
# the clone built before it (scripts/test.sh sets ccache's base directory to the
# checkout's root, which makes -I, -include and the source paths relative). The test
# programs therefore name no absolute path of the checkout or the build tree:
#
# vantor_test_paths(<target> <NAME> <path> [<NAME> <path> ...])
# Defines each NAME in the test target's units as the absolute path <path> (a file or
# folder of the checkout or the build tree; generator expressions such as
# $<TARGET_FILE:…> allowed), a `const char *` found when the program runs: the compile
# line carries the path relative to the build tree's root, and the root is compiled
# into one object of the test runtime (testing/include/Testing/BuildPaths.h).
# vantor_add_test defines VANTOR_SOURCE_DIR (the checkout's root), VANTOR_TEST_DATA_DIR
# (the target's fixtures) and VANTOR_ARTIFACTS_DIR (<build>/artifacts, for screenshots).
function(vantor_test_paths target)
  set(definitions "")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name path)
    list(APPEND definitions "${name}=VANTOR_BUILD_PATH(\"$<PATH:RELATIVE_PATH,${path},${CMAKE_BINARY_DIR}>\")")
  endwhile()
  target_compile_definitions(${target} PRIVATE ${definitions})
endfunction()

# vantor_build_tree_paths(<source> <NAME> <path> [<NAME> <path> ...])
# The library's counterpart of vantor_test_paths, on the one source file that reads
# the paths: each NAME is defined there as a std::string, the absolute <path> (a
# folder or file of the checkout or the build tree, known when CMake configures) found
# when the program runs from the build tree it lies in (cmake/BuildTreePath.h; empty
# for a program outside one), so that the file's compile line carries only the path
# relative to the build tree's root.
function(vantor_build_tree_paths source)
  set(definitions "")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name path)
    file(RELATIVE_PATH relative ${CMAKE_BINARY_DIR} ${path})
    list(APPEND definitions "${name}=VANTOR_BUILD_TREE_PATH(\"${relative}\")")
  endwhile()
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS ${definitions})
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -include ${PROJECT_SOURCE_DIR}/cmake/BuildTreePath.h)
endfunction()

# The unity units of a UNITY test or library target, made as CMake's UNITY_BUILD makes them
# (batches of VANTOR_UNITY_BATCH_SIZE C++ files in the target's order; a file with
# SKIP_UNITY_BUILD_INCLUSION or compile options, definitions, flags or include folders
# of its own compiled alone) but including each file by its path relative to the unit:
# CMake 3.25's units include them by absolute path, which reaches __FILE__ and the
# unit's text and so ccache's key. In a target with AUTOMOC the files a unit includes
# stay among the target's sources as HEADER_FILE_ONLY, so that AUTOMOC still reads them
# and finds the headers beside them (the property is the folder's: no other target of the
# folder may compile such a file); a target one of whose files includes its own .moc
# (which AUTOMOC makes only for a file it compiles) keeps CMake's units.
function(_vantor_unity_sources target)
  get_target_property(automoc ${target} AUTOMOC)
  get_target_property(sources ${target} SOURCES)
  if(automoc)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.(cpp|cc|cxx)$" AND NOT source MATCHES "\\$<")
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE path)
        file(STRINGS ${path} own_moc REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.moc[\">]")
        if(own_moc)
          set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VANTOR_UNITY_BATCH_SIZE})
          return()
        endif()
      endif()
    endforeach()
  endif()
  set(unity_dir ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir/Unity)
  set(kept "")
  set(batch "")
  set(units "")
  foreach(source IN LISTS sources)
    set(alone OFF)
    if(NOT source MATCHES "\\.(cpp|cc|cxx)$" OR source MATCHES "\\$<")
      set(alone ON)
    else()
      foreach(property SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY)
        get_source_file_property(value ${source} ${property})
        if(value)
          set(alone ON)
        endif()
      endforeach()
      foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
        get_source_file_property(value ${source} ${property})
        if(value AND NOT value STREQUAL "NOTFOUND")
          set(alone ON)
        endif()
      endforeach()
    endif()
    if(alone)
      list(APPEND kept ${source})
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE path)
    file(RELATIVE_PATH path ${unity_dir} ${path})
    list(APPEND batch ${path})
    if(automoc)
      set_source_files_properties(${source} PROPERTIES HEADER_FILE_ONLY ON)
      list(APPEND kept ${source})
    endif()
    list(LENGTH batch size)
    if(size EQUAL VANTOR_UNITY_BATCH_SIZE)
      _vantor_unity_write(${unity_dir} units ${batch})
      set(batch "")
    endif()
  endforeach()
  if(batch)
    _vantor_unity_write(${unity_dir} units ${batch})
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${units})
endfunction()

# Writes the next unit of `units_var` (in the caller) including the given paths; the
# file is rewritten only when its text changes, so a new configure rebuilds nothing.
# The libraries' units carry the same first line as the tests' (the text is part of
# every unit's cache key: another line would miss the cache of every test unit).
function(_vantor_unity_write unity_dir units_var)
  list(LENGTH ${units_var} index)
  set(text "/* generated by vantor_add_test (cmake/Vantor.cmake) */\n")
  foreach(path IN LISTS ARGN)
    string(APPEND text "\n#include \"${path}\"\n")
  endforeach()
  set(unit ${unity_dir}/unity_${index}_cxx.cxx)
  file(CONFIGURE OUTPUT ${unit} CONTENT "${text}" @ONLY)
  list(APPEND ${units_var} ${unit})
  set(${units_var} ${${units_var}} PARENT_SCOPE)
endfunction()

# vantor_test_part(<part> SOURCES ... [LABELS ...] [SLOW])
# Files of a test program (vantor_add_test's PARTS) whose cases keep a selection of
# their own: they are labelled with <part>, LABELS and the program's labels, and SLOW
# counts for them alone. Several small programs over the same fixture compile as one
# program of parts, parsing their shared headers once and linking once, while
# `ctest -L <part>` selects the cases it selected as a program of its own. A case
# belongs to the part whose files define its suite (TEST, TEST_F, TEST_P, TYPED_TEST);
# a part's suites are its own. Each case still runs in a process of its own.
function(vantor_test_part part)
  cmake_parse_arguments(ARG "SLOW" "" "SOURCES;LABELS" ${ARGN})
  set(files "")
  foreach(source IN LISTS ARG_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE file)
    list(APPEND files ${file})
  endforeach()
  set_property(GLOBAL PROPERTY _VANTOR_TEST_PART_${part}_SOURCES ${files})
  set_property(GLOBAL PROPERTY _VANTOR_TEST_PART_${part}_LABELS ${part} ${ARG_LABELS})
  set_property(GLOBAL PROPERTY _VANTOR_TEST_PART_${part}_SLOW ${ARG_SLOW})
endfunction()

# What a program of parts' properties file runs when CTest reads it: the cases of
# `tests_var` whose suite the part's files define get the part's labels (and cost).
# The suites are read from the files then, so a suite added since the last configure
# is found as soon as the program with it has been built and listed.
set(_VANTOR_TEST_PART_SCRIPT [=[
function(_vantor_label_part tests_var labels cost)
  set(suites "")
  foreach(file IN LISTS ARGN)
    file(STRINGS ${file} lines REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\([ \t]*[A-Za-z0-9_]+")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*[A-Z_]+[ \t]*\\([ \t]*([A-Za-z0-9_]+).*" "\\1" suite "${line}")
      list(APPEND suites ${suite})
    endforeach()
  endforeach()
  set(cases "")
  foreach(case IN LISTS ${tests_var})
    # Suite.Case, Instantiation/Suite.Case/N, Suite/N.Case
    string(REGEX REPLACE "^([^./]*/)?([A-Za-z0-9_]+)[^.]*\\..*" "\\2" suite "${case}")
    # (CTest reads the file without the policies of a project: no IN_LIST)
    list(FIND suites "${suite}" found)
    if(found GREATER -1)
      list(APPEND cases ${case})
    endif()
  endforeach()
  if(cases)
    set_tests_properties(${cases} PROPERTIES LABELS "${labels}" ${cost})
  endif()
endfunction()
]=])

# vantor_add_test(<target> SOURCES ... [PARTS ...] [LIBS ...] [LABELS ...] [UNITY] [SLOW])
# Cases are labelled with the target's name and LABELS.
# A GoogleTest executable registered with CTest; its cases are listed when the
# tests run, so building stays quick.
# PARTS: parts declared before by vantor_test_part, whose files the program compiles
# too and whose cases carry their part's labels as well.
# UNITY: compiled as a unity build (see VANTOR_UNITY_TESTS above).
# SLOW: the target's cases take tens of seconds each (they start the app or a
# screen and work it); CTest starts them before the others when it has no timings
# of its own yet, so that on a fresh machine the run does not end waiting for them.
function(vantor_add_test target)
  cmake_parse_arguments(ARG "UNITY;SLOW" "TSAN_SUPPRESSIONS" "SOURCES;PARTS;LIBS;LABELS" ${ARGN})
  set(sources ${ARG_SOURCES})
  foreach(part IN LISTS ARG_PARTS)
    get_property(files GLOBAL PROPERTY _VANTOR_TEST_PART_${part}_SOURCES)
    if(NOT files)
      message(FATAL_ERROR "${target}: no vantor_test_part(${part} SOURCES ...) before it")
    endif()
    list(APPEND sources ${files})
  endforeach()
  if(NOT VANTOR_TESTS)
    # A placeholder that is never built, so that settings made on the test target
    # after this call still configure in builds without tests.
    add_executable(${target} EXCLUDE_FROM_ALL ${sources})
    return()
  endif()
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${VANTOR_WARNINGS})
  if(VANTOR_SANITIZE)
    # The test programs' own code is compiled without UBSan's null and alignment
    # checks, which instrument every pointer and reference use of every template the
    # tests instantiate (a quarter of a test unit's compile time). The libraries keep
    # them; in a test, a null dereference still stops the run as a SEGV that ASan
    # reports with its stack, and x86 loads misaligned data as it is.
    target_compile_options(${target} PRIVATE -fno-sanitize=null,alignment)
    # Linked at a fixed address: the sanitizers' data of every check site (source
    # locations, type descriptors, the address sanitizer's table of globals) is
    # millions of pointers, which in a position-independent program the dynamic
    # loader relocates, page by page, in every process CTest starts (one a case).
    # The objects stay position-independent (Qt asks for it); only the link differs.
    target_link_options(${target} PRIVATE -no-pie)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main VantorTestRuntime VantorTesting
    VantorLeakSuppressions)
  if(VANTOR_USE_TEST_ARCHIVES)
    # Once the defining CMakeLists.txt has run to its end, with every library it links.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _vantor_link_test_to_archives ${target})")
  endif()
  if(VANTOR_TSAN)
    target_link_libraries(${target} PRIVATE VantorTsanQtThreadPool)
  endif()
  if(VANTOR_UNITY_TESTS AND ARG_UNITY)
    # The units are made once the defining CMakeLists.txt has run to its end, so that
    # the properties it sets on the target's files afterwards count.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _vantor_unity_sources ${target})")
    # GCC warns that a test class has a base in an anonymous namespace whenever the
    # file is included rather than compiled, which is every file of a unity build.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  # Fixtures: tests/data beside the defining CMakeLists.txt, or data/ when the
  # tests have a CMakeLists.txt of their own.
  set(data_dir ${CMAKE_CURRENT_SOURCE_DIR}/data)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/data)
    set(data_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/data)
  endif()
  target_compile_options(${target} PRIVATE "SHELL:-include ${PROJECT_SOURCE_DIR}/testing/include/Testing/BuildPaths.h")
  vantor_test_paths(${target}
    VANTOR_SOURCE_DIR ${PROJECT_SOURCE_DIR}
    VANTOR_TEST_DATA_DIR ${data_dir}
    VANTOR_ARTIFACTS_DIR ${CMAKE_BINARY_DIR}/artifacts)
  # Every case is labelled with its target and the given labels, so that
  # `ctest -L <target>` selects one executable's cases. The discovery script
  # flattens list values of PROPERTIES (two labels would read as a label and a
  # property name), so the labels and the timeout are set by a script of our
  # own that CTest reads after the discovered cases.
  set(labels ${target} ${ARG_LABELS})
  list(REMOVE_DUPLICATES labels)
  # Every case (and the listing of the cases) runs through cmake/TestEnvironment.sh:
  # a home, XDG folders, TMPDIR and PulseAudio runtime folder of its own under
  # <build>/t, removed when the case ends. CMake 3.25 starts discovered tests
  # through the target's CROSSCOMPILING_EMULATOR also in a native build.
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
    ${PROJECT_SOURCE_DIR}/cmake/TestEnvironment.sh ${CMAKE_BINARY_DIR}/t)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    # Listing a sanitizer build's cases on a loaded two-core machine can take
    # longer than the default five seconds.
    DISCOVERY_TIMEOUT 120
    TEST_LIST ${target}_TESTS)
  set(environment "")
  set(timeout 300)
  if(VANTOR_TSAN)
    # Instrumented code runs several times slower than under ASan.
    set(timeout 600)
    # Races reported inside Qt and GLib are suppressed (scripts/tsan-suppressions.txt);
    # TSAN_OPTIONS given by the caller come first.
    set(suppressions ${PROJECT_SOURCE_DIR}/scripts/tsan-suppressions.txt)
    if(ARG_TSAN_SUPPRESSIONS)
      # A program whose subject lives on a library's threads (TSAN_SUPPRESSIONS names
      # scripts/tsan-suppressions-<what>.txt) reads the project's lines and its own.
      file(READ ${suppressions} common)
      file(READ ${PROJECT_SOURCE_DIR}/${ARG_TSAN_SUPPRESSIONS} own)
      set(suppressions ${CMAKE_BINARY_DIR}/tsan/${target}-suppressions.txt)
      file(WRITE ${suppressions} "${common}${own}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/scripts/tsan-suppressions.txt ${PROJECT_SOURCE_DIR}/${ARG_TSAN_SUPPRESSIONS})
    endif()
    set(environment " ENVIRONMENT_MODIFICATION \"TSAN_OPTIONS=string_append: suppressions=${suppressions}\"")
  endif()
  set(cost "")
  if(ARG_SLOW)
    set(cost " COST 1000")
  endif()
  set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  set(parts "")
  if(ARG_PARTS)
    set(parts "${_VANTOR_TEST_PART_SCRIPT}")
    foreach(part IN LISTS ARG_PARTS)
      get_property(files GLOBAL PROPERTY _VANTOR_TEST_PART_${part}_SOURCES)
      get_property(part_labels GLOBAL PROPERTY _VANTOR_TEST_PART_${part}_LABELS)
      get_property(part_slow GLOBAL PROPERTY _VANTOR_TEST_PART_${part}_SLOW)
      set(part_labels ${labels} ${part_labels})
      list(REMOVE_DUPLICATES part_labels)
      set(part_cost "")
      if(part_slow)
        set(part_cost "COST;1000")
      endif()
      string(APPEND parts "  _vantor_label_part(${target}_TESTS \"${part_labels}\" \"${part_cost}\" ${files})\n")
    endforeach()
  endif()
  file(WRITE ${properties_file}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\" TIMEOUT ${timeout}${environment}${cost})\n"
    "${parts}"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
endfunction()

# vantor_add_benchmark(<target> SOURCES ... [LIBS ...])
# With VANTOR_BENCH_COMPILE_ONLY (the test build's) a benchmark is an object library:
# its sources compile against the headers they include, so that a header change that
# breaks one is seen, without linking or running it.
function(vantor_add_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(VANTOR_BENCH_COMPILE_ONLY)
    add_library(${target} OBJECT ${ARG_SOURCES})
  else()
    add_executable(${target} ${ARG_SOURCES})
  endif()
  target_compile_options(${target} PRIVATE ${VANTOR_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# vantor_add_fuzzer(<target> SOURCES ... [LIBS ...] [SEEDS <dir>] [DICTIONARY <file>])
# libFuzzer targets exist only in a clang build configured with -DVANTOR_FUZZ=ON.
# SEEDS names a folder of seed inputs that scripts/fuzz.sh hands to the fuzzer,
# DICTIONARY a libFuzzer dictionary (-dict=) it passes too.
function(vantor_add_fuzzer target)
  if(NOT VANTOR_FUZZ)
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VANTOR_FUZZ needs clang (configure with CXX=clang++)")
  endif()
  cmake_parse_arguments(ARG "" "SEEDS;DICTIONARY" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  if(ARG_SEEDS)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${target}.seeds "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SEEDS}\n")
  endif()
  if(ARG_DICTIONARY)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${target}.dictionary "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DICTIONARY}\n")
  endif()
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
