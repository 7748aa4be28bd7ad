// Boost.Asio and Boost.Beast compiled once for every program, instead of their functions being
// compiled again, inline, in every file that includes them: every file is built with
// BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION (the top CMakeLists.txt),
// which leaves their definitions to this one file.
//
// Of Beast, only the core and HTTP: <boost/beast/src.hpp> would also compile its WebSocket, zlib
// and test-stream sources, which nothing here uses, at about a third of this file's time. A program
// that starts using one of them fails to link until its sources are added here.
#include <boost/asio/impl/src.hpp>

// What <boost/beast/src.hpp> sets before its sources: it turns their explicit instantiations on.
#define BOOST_BEAST_SOURCE
#include <boost/beast/core/detail/config.hpp>
#include <boost/beast/core/detail/impl/temporary_buffer.ipp>
#include <boost/beast/core/impl/error.ipp>
#include <boost/beast/core/impl/flat_static_buffer.ipp>
#include <boost/beast/core/impl/saved_handler.ipp>
#include <boost/beast/core/impl/static_buffer.ipp>
#include <boost/beast/core/impl/string.ipp>
#include <boost/beast/http/detail/basic_parser.ipp>
#include <boost/beast/http/detail/rfc7230.ipp>
#include <boost/beast/http/impl/basic_parser.ipp>
#include <boost/beast/http/impl/error.ipp>
#include <boost/beast/http/impl/field.ipp>
#include <boost/beast/http/impl/fields.ipp>
#include <boost/beast/http/impl/rfc7230.ipp>
#include <boost/beast/http/impl/status.ipp>
#include <boost/beast/http/impl/verb.ipp>
