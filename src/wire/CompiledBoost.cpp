// Boost.Asio and Boost.Beast compiled once for every program, instead of their functions being
// compiled again, inline, in every file that includes them: every file is built with
// BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION (the top CMakeLists.txt),
// which leaves their definitions to this one file.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
