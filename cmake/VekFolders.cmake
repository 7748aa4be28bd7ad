# Every folder of src/ is one static library of the same name (vek_wire, vek_core, ...), built from
# all its .cpp files, so adding a file needs no edit here. Nothing registers itself from a static
# initialiser, so a program links only the objects it uses.
#
# A library sees its own headers and those of the libraries it names in DEPENDS, nothing else: each
# folder's headers are reached through a directory of the build tree that holds only a link to that
# folder, so an include against the direction wire <- core <- subsystems <- server fails the build.
# A folder may name only folders defined before it, so the order of src/CMakeLists.txt is the
# direction and a cycle cannot be configured.
function(vek_add_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # The program entry belongs to the server binary alone, so tests can link the rest.
  list(FILTER sources EXCLUDE REGEX "/server/main\\.cpp$")
  set(include_root ${PROJECT_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${include_root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${include_root}/${name} SYMBOLIC)
  add_library(vek_${name} STATIC ${sources})
  target_include_directories(vek_${name} PUBLIC ${include_root})
  # The folders it names are PRIVATE: their headers reach this folder's files, not those of the
  # folders above it, which must name each folder they include themselves.
  target_link_libraries(vek_${name} PUBLIC vek_deps PRIVATE ${ARG_DEPENDS})
  vek_use_precompiled(vek_${name})
  vek_add_coverage(vek_${name})
  vek_clang_batches(vek_${name})
  set_property(GLOBAL APPEND PROPERTY VEK_FOLDERS ${name})
  # Checked once the folder's CMakeLists.txt is read to its end, so that a library linked there by
  # hand, past DEPENDS, is held to the order too.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL vek_check_folder_names [[${name}]])")
endfunction()

# Fails the configuration when folder `name` links anything but the shared dependencies and
# folders defined before it (a later folder, itself, a folder that does not exist, the
# every-folder library), naming both.
function(vek_check_folder_names name)
  get_property(folders GLOBAL PROPERTY VEK_FOLDERS)
  list(FIND folders ${name} position)
  list(SUBLIST folders 0 ${position} before)
  get_target_property(linked vek_${name} LINK_LIBRARIES)
  set(named "")
  foreach(library ${linked})
    if(library STREQUAL "vek_deps")
      continue()
    endif()
    string(REGEX REPLACE "^vek_" "" folder "${library}")
    if(NOT library MATCHES "^vek_" OR NOT folder IN_LIST before)
      list(JOIN before ", " before_text)
      message(FATAL_ERROR "Folder ${name} names ${library}, which is not a folder defined before "
        "${name} in src/CMakeLists.txt (before it: ${before_text}). A folder may name only folders "
        "defined before it, so that the order there stays the direction and no cycle can form.")
    endif()
    list(APPEND named ${folder})
  endforeach()
  set_property(GLOBAL PROPERTY VEK_FOLDER_NAMES_${name} ${named})
endfunction()

# Builds a probe named `probe`: a file that sits in folder `name` (same include paths, same
# libraries) and includes `header`. The probes are left out of the normal build; the layering test
# builds them (cmake/CheckLayering.cmake), expecting those listed as allowed to build and those
# listed as refused to fail for want of the header.
function(vek_layering_probe probe name header expect)
  get_property(named GLOBAL PROPERTY VEK_FOLDER_NAMES_${name})
  list(TRANSFORM named PREPEND vek_)
  set(source ${PROJECT_BINARY_DIR}/layering/${probe}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
  add_library(vek_layering_${probe} OBJECT EXCLUDE_FROM_ALL ${source})
  target_include_directories(vek_layering_${probe} PRIVATE ${PROJECT_BINARY_DIR}/include/${name})
  target_link_libraries(vek_layering_${probe} PRIVATE vek_deps ${named})
  # Whether the header is reached is all a probe asks: the preprocessor answers that in a
  # fraction of a compile's time.
  target_compile_options(vek_layering_${probe} PRIVATE -E)
  set_property(GLOBAL APPEND PROPERTY VEK_LAYERING_${expect} ${probe})
endfunction()

# Proves the direction: in folder `name`, an include of `allowed` must build, one of `forbidden`
# must not.
function(vek_probe_include_direction name allowed forbidden)
  vek_layering_probe(${name}_allowed ${name} ${allowed} ALLOWED)
  vek_layering_probe(${name}_forbidden ${name} ${forbidden} REFUSED)
endfunction()

# Proves the folders' linkage is PRIVATE: folder `name` includes `header` of a folder it does not
# name but that a folder it names does, so the probe builds as soon as a library passes on the
# folders it names. Fails the configuration when `header` is not two steps down from `name`, since
# the probe would then prove nothing about the linkage.
function(vek_probe_indirect_include name header)
  string(REGEX REPLACE "/.*" "" below "${header}")
  get_property(named GLOBAL PROPERTY VEK_FOLDER_NAMES_${name})
  set(reached FALSE)
  foreach(folder ${named})
    get_property(named_there GLOBAL PROPERTY VEK_FOLDER_NAMES_${folder})
    if(below IN_LIST named_there)
      set(reached TRUE)
    endif()
  endforeach()
  if(below IN_LIST named OR NOT reached)
    message(FATAL_ERROR "The indirect include probe of ${name} needs a header of a folder that "
      "${name} does not name but one of the folders it names does; ${below} is not one.")
  endif()
  vek_layering_probe(${name}_indirect ${name} ${header} REFUSED)
endfunction()

# Under clang (the test, thread and fuzz builds) a folder's files compile in batches of 16, one
# compile per batch (CMAKE_UNITY_BUILD): the headers of the server and of GoogleTest that every file
# of a folder includes are then parsed, and their templates instantiated, once per batch instead of
# once per file. The files of a batch share one unnamed namespace, so two files of one folder never
# give a file-local helper the same name (a test file keeps its helpers in a namespace named after
# itself). Not under g++: the owners' build compiles the server file by file, seeing every warning
# and every missing include as its files alone would give them.
set(VEK_UNITY_BATCH 16 CACHE STRING "Files of a folder compiled together in one step under clang (0: no batches)")
function(vek_clang_batches target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND VEK_UNITY_BATCH GREATER 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VEK_UNITY_BATCH})
  endif()
endfunction()

# One test program per folder of tests/ (vek_wire_tests, ...), from all its .cpp files, linked with
# the shared fixtures of tests/support (the library vek_test_support, compiled once).
# SERIAL: the folder's tests run alone. They load the whole machine (many sockets and real server
# processes), which makes other tests that run beside them flaky.
# TIMEOUT: the seconds one test may take before ctest stops it (300 by default).
function(vek_add_test_folder name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "DEPENDS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  add_executable(vek_${name}_tests ${sources})
  target_include_directories(vek_${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tools)
  target_link_libraries(vek_${name}_tests PRIVATE vek_test_support ${ARG_DEPENDS} GTest::gtest_main GTest::gmock)
  vek_use_test_precompiled(vek_${name}_tests)
  vek_clang_batches(vek_${name}_tests)
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(vek_${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${ARG_TIMEOUT} RUN_SERIAL ${serial})
endfunction()
