#pragma once

#include "commands/command_call.hpp"
#include "shell/delivery_queue.hpp"

#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace tolvane::shell {

// The whole of `stream` (none: empty), read with blocking reads; the error is the stream's text.
std::expected<std::string, std::string> read_whole_stream(GInputStream* stream);

// The page's body calls of one window (see body_call.hpp). A request's address and origin are checked
// on the main thread as it arrives; its body is read on the blocking pool, one body at a time in the
// order the requests arrived, and each call is then routed on the main thread in that same order, so
// that saves of a store keep the order in which the page sent them. The answer finishes the request
// through the window's delivery queue, after every event emitted before it. Lives on the main thread,
// as long as the window; `queue` drops what is posted once the window has gone.
class BodyCalls {
public:
    using Route = std::function<void(std::string name, nlohmann::json args, std::unique_ptr<Responder> responder)>;

    BodyCalls(boost::asio::thread_pool& blocking, std::shared_ptr<DeliveryQueue> queue, Route route);

    // Takes one request whose address is a body call from the page. A request that is not a POST
    // from the page's origin fails without an envelope; a call the address refuses is answered with
    // its error envelope.
    void start(WebKitURISchemeRequest* request);

private:
    boost::asio::strand<boost::asio::thread_pool::executor_type> m_reads;
    std::shared_ptr<DeliveryQueue> m_queue;
    Route m_route;
};

} // namespace tolvane::shell
