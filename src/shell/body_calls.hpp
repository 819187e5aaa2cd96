#pragma once

#include "commands/command_call.hpp"
#include "shell/body_call.hpp"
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
// through the window's delivery queue, after every event emitted before it.
//
// A call that has arrived is routed even when the window has closed meanwhile (a store save the page
// sent just before the close), so its routing goes through the main loop, not through the queue that
// the close empties. A call is open from its arrival until it has been routed or refused; `changed`
// runs on the main thread whenever that count changes, so that a closing window can wait for it.
// Lives on the main thread, as long as the main loop may still run what it posted there.
class BodyCalls {
public:
    using Route = std::function<void(std::string name, nlohmann::json args, std::unique_ptr<Responder> responder)>;

    BodyCalls(boost::asio::thread_pool& blocking, std::shared_ptr<DeliveryQueue> queue, Route route,
        std::function<void()> changed);

    // Takes one request whose address is a body call from the page. A request that is not a POST
    // from the page's origin fails without an envelope; a call the address refuses is answered with
    // its error envelope.
    void start(WebKitURISchemeRequest* request);

    // Reads the body of a call whose address has been read, then routes the call (or refuses it when
    // the body cannot be read or is not its announced length). Takes over `body` (none: empty).
    void read_and_route(BodyCallHead head, GInputStream* body, std::unique_ptr<Responder> responder);

    // Calls that have arrived and are not yet routed or refused. Main thread.
    std::size_t open_calls() const { return m_open; }

private:
    void opened();
    void closed();

    boost::asio::strand<boost::asio::thread_pool::executor_type> m_reads;
    std::shared_ptr<DeliveryQueue> m_queue;
    Route m_route;
    std::function<void()> m_changed;
    std::size_t m_open = 0;
};

} // namespace tolvane::shell
