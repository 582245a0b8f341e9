// What the listening socket needs on each platform before it is bound.
#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace mirtel::bridge {

// On Windows no other program may bind the same address and port over ours
// (SO_EXCLUSIVEADDRUSE); elsewhere binding over a live listener is refused anyway.
boost::system::error_code guard_listener(boost::asio::ip::tcp::acceptor& acceptor);

}  // namespace mirtel::bridge
