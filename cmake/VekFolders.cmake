# Every folder of src/ is one library of the same name (vek_wire, vek_core, ...), built from all
# its .cpp files, so adding a file needs no edit here. OBJECT libraries keep every object file in
# the final link: the packet handlers register themselves from static initialisers, and a static
# archive would let the linker drop the ones nothing references.
function(vek_add_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # The program entry belongs to the server binary alone, so tests can link the rest.
  list(FILTER sources EXCLUDE REGEX "/core/main\\.cpp$")
  if(sources)
    add_library(vek_${name} OBJECT ${sources})
  else()
    add_library(vek_${name} INTERFACE)
  endif()
  get_target_property(kind vek_${name} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(vek_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vek_${name} INTERFACE ${ARG_DEPENDS})
  else()
    target_include_directories(vek_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vek_${name} PUBLIC ${ARG_DEPENDS})
  endif()
endfunction()

# One test program per folder of tests/ (vek_wire_tests, ...), from all its .cpp files and the
# shared fixtures of tests/support.
# SERIAL: the folder's tests run alone. They load the whole machine (many sockets and real server
# processes on ports chosen before binding), which makes other tests that run beside them flaky.
function(vek_add_test_folder name)
  cmake_parse_arguments(ARG "SERIAL" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  add_executable(vek_${name}_tests ${sources} ${support})
  target_include_directories(vek_${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tools)
  target_link_libraries(vek_${name}_tests PRIVATE ${ARG_DEPENDS} GTest::gtest_main GTest::gmock)
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(vek_${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 RUN_SERIAL ${serial})
endfunction()
