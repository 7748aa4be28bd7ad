# The third-party headers most files include, parsed once per build instead of once per file: two
# precompiled headers, one for the server's code and one that adds GoogleTest for the tests. Every
# other target reuses one of them (REUSE_FROM), which holds because every target is compiled with
# the same flags (set globally in the top CMakeLists.txt). Only third-party and standard headers go
# in, so a folder still sees no header of a folder it does not name; and every file includes what it
# uses, so it compiles the same without them.
#
# Clang only. Clang reads a precompiled header lazily, taking only the declarations a file uses; g++
# loads the whole of it into every step, and with debug information this list is a file of some
# 260 MB whose loading costs more than parsing the few of these headers a file includes.
set(VEK_PRECOMPILED_HEADERS
  <algorithm> <atomic> <chrono> <functional> <map> <memory> <mutex> <optional> <string>
  <string_view> <thread> <unordered_map> <vector>
  <boost/asio/io_context.hpp> <boost/asio/ip/tcp.hpp> <boost/asio/ip/udp.hpp> <boost/asio/post.hpp>
  <boost/asio/strand.hpp> <boost/asio/steady_timer.hpp> <boost/asio/thread_pool.hpp>
  <boost/asio/executor_work_guard.hpp> <boost/asio/write.hpp> <boost/asio/buffer.hpp>
  <fmt/format.h> <spdlog/spdlog.h> <spdlog/logger.h> <nlohmann/json.hpp>
  <SQLiteCpp/Database.h> <SQLiteCpp/Statement.h>)

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  function(vek_use_precompiled target)
  endfunction()
  function(vek_use_tool_precompiled target)
  endfunction()
  function(vek_add_test_precompiled)
  endfunction()
  function(vek_use_test_precompiled target)
  endfunction()
  return()
endif()

set(pch_source ${PROJECT_BINARY_DIR}/precompiled/empty.cpp)
file(CONFIGURE OUTPUT ${pch_source} CONTENT "// Holds the precompiled headers other targets reuse.\n")

add_library(vek_pch STATIC ${pch_source})
target_link_libraries(vek_pch PRIVATE vek_deps)
target_precompile_headers(vek_pch PRIVATE ${VEK_PRECOMPILED_HEADERS})

vek_add_coverage(vek_pch)

# A precompiled header holds the flags it was made with, coverage feedback too, so code compiled
# without coverage needs one of its own: the tools' (the test programs have theirs below).
if(VEK_BUILD_FUZZ)
  add_library(vek_tool_pch STATIC ${pch_source})
  target_link_libraries(vek_tool_pch PRIVATE vek_deps)
  target_precompile_headers(vek_tool_pch PRIVATE ${VEK_PRECOMPILED_HEADERS})
endif()

# Server code: the folder libraries, the server program and the fuzz targets, all with coverage
# feedback in a fuzzing build.
function(vek_use_precompiled target)
  target_precompile_headers(${target} REUSE_FROM vek_pch)
endfunction()

# The tools of tools/, which no fuzz target links.
function(vek_use_tool_precompiled target)
  if(TARGET vek_tool_pch)
    target_precompile_headers(${target} REUSE_FROM vek_tool_pch)
  else()
    target_precompile_headers(${target} REUSE_FROM vek_pch)
  endif()
endfunction()

# Test code: the test programs and their shared fixtures (the GoogleTest one, made where tests are).
function(vek_add_test_precompiled)
  find_package(GTest REQUIRED)
  add_library(vek_test_pch STATIC ${pch_source})
  target_link_libraries(vek_test_pch PRIVATE vek_deps GTest::gtest GTest::gmock PkgConfig::HTTPLIB)
  target_precompile_headers(vek_test_pch PRIVATE ${VEK_PRECOMPILED_HEADERS} <gtest/gtest.h> <gmock/gmock.h>
                            <httplib.h>)
endfunction()

function(vek_use_test_precompiled target)
  target_precompile_headers(${target} REUSE_FROM vek_test_pch)
endfunction()
