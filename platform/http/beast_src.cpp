// The compiled parts of Boost.Asio (with its TLS) and Boost.Beast, once for
// the program: with BOOST_ASIO_SEPARATE_COMPILATION and
// BOOST_BEAST_SEPARATE_COMPILATION (set on the http library for all that
// link it) the files that use them no longer compile these themselves.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
