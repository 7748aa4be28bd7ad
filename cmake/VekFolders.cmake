# Every folder of src/ is one static library of the same name (vek_wire, vek_core, ...), built from
# all its .cpp files, so adding a file needs no edit here. Nothing registers itself from a static
# initialiser, so a program links only the objects it uses.
#
# A library sees its own headers and those of the libraries it names in DEPENDS, nothing else: each
# folder's headers are reached through a directory of the build tree that holds only a link to that
# folder, so an include against the direction wire <- core <- subsystems <- server fails the build.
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
  set_property(GLOBAL PROPERTY VEK_FOLDER_DEPENDS_${name} ${ARG_DEPENDS})
endfunction()

# Proves the direction: a file that sits in folder `name` (same include paths, same libraries)
# and includes `allowed` must compile, one that includes `forbidden` must not. The two probes are
# left out of the normal build; the layering test builds them (tests/layering).
function(vek_probe_include_direction name allowed forbidden)
  get_property(depends GLOBAL PROPERTY VEK_FOLDER_DEPENDS_${name})
  foreach(kind allowed forbidden)
    set(probe ${PROJECT_BINARY_DIR}/layering/${name}_${kind}.cpp)
    file(CONFIGURE OUTPUT ${probe} CONTENT "#include \"${${kind}}\"\n")
    add_library(vek_layering_${name}_${kind} OBJECT EXCLUDE_FROM_ALL ${probe})
    target_include_directories(vek_layering_${name}_${kind} PRIVATE ${PROJECT_BINARY_DIR}/include/${name})
    target_link_libraries(vek_layering_${name}_${kind} PRIVATE vek_deps ${depends})
    # Whether the header is reached is all a probe asks: the preprocessor answers that in a
    # fraction of a compile's time.
    target_compile_options(vek_layering_${name}_${kind} PRIVATE -E)
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VEK_LAYERING_PROBES ${name})
endfunction()

# One test program per folder of tests/ (vek_wire_tests, ...), from all its .cpp files, linked with
# the shared fixtures of tests/support (the library vek_test_support, compiled once).
# SERIAL: the folder's tests run alone. They load the whole machine (many sockets and real server
# processes), which makes other tests that run beside them flaky.
function(vek_add_test_folder name)
  cmake_parse_arguments(ARG "SERIAL" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  add_executable(vek_${name}_tests ${sources})
  target_include_directories(vek_${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tools)
  target_link_libraries(vek_${name}_tests PRIVATE vek_test_support ${ARG_DEPENDS} GTest::gtest_main GTest::gmock)
  vek_use_test_precompiled(vek_${name}_tests)
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(vek_${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 RUN_SERIAL ${serial})
endfunction()
