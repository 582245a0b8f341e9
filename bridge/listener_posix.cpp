/*
 * Sets no option on this platform; the default error_code it returns means success.
 */
#include "bridge/listener.h"

namespace mirtel::bridge {

boost::system::error_code guard_listener(boost::asio::ip::tcp::acceptor&) { return {}; }

}  // namespace mirtel::bridge
