// Included ahead of every file of every target (vek_deps in the top CMakeLists.txt).
//
// spdlog's logger formats through fmt::detail::vformat_to<char>, and so does fmt::format_to. fmt 9
// does not declare that function compiled elsewhere, so every file that logs an argument compiled
// its own copy, with the whole of fmt's integer and floating-point writers: some 80 KB of code and
// several seconds of the optimiser per file, the largest single cost of the build. Declared here,
// it is compiled once, in CompiledFormat.cpp. (fmt's shared library holds a copy too, but under a
// name clang mangles differently from g++, so the programs do not rely on it.) fmt 10 declares it
// itself.
#pragma once

#include <fmt/core.h>

#if FMT_VERSION < 100000 && !defined(FMT_HEADER_ONLY)
FMT_BEGIN_NAMESPACE
FMT_BEGIN_DETAIL_NAMESPACE
extern template void vformat_to<char>(buffer<char>&, basic_string_view<char>,
                                      basic_format_args<FMT_BUFFER_CONTEXT(type_identity_t<char>)>,
                                      locale_ref);
FMT_END_DETAIL_NAMESPACE
FMT_END_NAMESPACE
#endif
