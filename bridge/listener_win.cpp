/*
 * Claims the address exclusively. The acceptor must be open but not yet bound, and a failure comes
 * back as an error code.
 */
#include <boost/asio/detail/socket_option.hpp>

#include "bridge/listener.h"

namespace mirtel::bridge {

boost::system::error_code guard_listener(boost::asio::ip::tcp::acceptor& acceptor) {
    using Exclusive = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    boost::system::error_code ec;
    acceptor.set_option(Exclusive(true), ec);
    return ec;
}

}  // namespace mirtel::bridge
