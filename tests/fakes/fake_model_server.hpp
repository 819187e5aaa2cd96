#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A stand-in for the local model server: a loopback HTTP/1.1 server on an ephemeral port that speaks
// the server's real wire formats (GET /, /api/version, /api/tags, /api/pull, /api/delete, /api/chat,
// /api/generate, /api/embed) and records every request. Tests script it per route to inject faults:
// any status and body, bodies written in chosen pieces with delays (a line or a UTF-8 character split
// across writes, CRLF, blank or garbage lines, an error line inside a 200 stream), a body cut in the
// middle, a connection accepted and closed, a connection accepted and never answered, and refused
// connections. Owns one thread that serves every connection; every member may be called from any
// thread.
namespace tolvane::test {

struct RecordedRequest {
    std::string method; // "GET", "POST", "DELETE", ...
    std::string target; // "/api/tags"
    std::string body; // the exact body bytes
    std::string content_type; // the request's Content-Type header, empty when absent
};

// What the fake does with one request.
struct FakeReply {
    enum class Action {
        Answer, // write the status, headers and body pieces below
        Close, // read the request, then close the connection without a byte
        Hang, // read the request, then answer nothing until the client goes away
    };
    Action action = Action::Answer;
    unsigned status = 200;
    std::string content_type = "application/json";
    // The body, written piece by piece: every piece is its own write (and its own chunk when chunked),
    // preceded by `delay`, so the client receives the pieces separately.
    std::vector<std::string> pieces;
    std::chrono::milliseconds delay{ 0 };
    // Chunked transfer coding, as the real server streams; otherwise a Content-Length body.
    bool chunked = false;
    // Close the connection after the last piece without finishing the body: no final chunk, or a
    // Content-Length larger than the bytes written.
    bool cut = false;
    // After writing this many pieces, go silent (the connection stays open, nothing more is written)
    // until the client closes it: a stream that stalls mid-way.
    std::optional<std::size_t> stall_after;
    // After the pieces, write the last piece over and over, as fast as the client reads, until it
    // closes the connection: a server that floods lines.
    bool repeat_last = false;
    // The Content-Length the head announces in place of the bytes written (not chunked only): with
    // `repeat_last`, a server that declares a huge body and floods it.
    std::optional<std::uint64_t> content_length;

    static FakeReply json(unsigned status, const nlohmann::json& value);
    static FakeReply text(unsigned status, std::string body, std::string content_type = "text/plain; charset=utf-8");
    // A chunked newline-delimited JSON stream whose pieces are written exactly as given (include the
    // line feeds, or leave them out to split a line).
    static FakeReply stream(std::vector<std::string> pieces, std::chrono::milliseconds delay = {});
    // A chunked stream of the values, each written compactly with a line feed, one write per line.
    static FakeReply lines(const std::vector<nlohmann::json>& values, std::chrono::milliseconds delay = {});
    // A chunked body that begins with `start` and then repeats `repeated` until the client hangs up: an
    // answer without end.
    static FakeReply endless(unsigned status, std::string start, std::string repeated);
    static FakeReply close();
    static FakeReply hang();
    // The real server's 404 for a model it does not have: {"error":"model 'NAME' not found"}.
    static FakeReply model_not_found(const std::string& name);
    // A bare-text 404, as a server without the route answers.
    static FakeReply plain_not_found();

    static FakeReply from_json(const nlohmann::json& script);
};

using FakeHandler = std::function<FakeReply(const RecordedRequest&)>;

// The built-in behaviour of the routes when no reply is scripted.
struct FakeBehaviour {
    // Streamed word by word by /api/chat (message.content) and /api/generate (response).
    std::string chat_answer = "Hello from the fake model.";
    // Streamed before the answer (message.thinking) when the request sets "think" to true.
    std::string thinking;
    std::chrono::milliseconds line_delay{ 0 };
    // Pulls of these names stream "pulling manifest" and then {"error": text}.
    std::map<std::string, std::string> pull_errors;
    std::size_t embedding_dims = 768;
};

class FakeModelServer {
public:
    FakeModelServer();
    ~FakeModelServer();
    FakeModelServer(const FakeModelServer&) = delete;
    FakeModelServer& operator=(const FakeModelServer&) = delete;

    // `port` 0 picks an ephemeral port.
    explicit FakeModelServer(std::uint16_t port);

    std::uint16_t port() const;
    // "127.0.0.1:<port>", the form TOLVANE_MODEL_SERVER takes.
    std::string address() const;

    // The installed models as /api/tags lists them. A successful pull adds its model (with ":latest"
    // when the name has no tag); a delete removes it.
    void set_models(std::vector<std::string> names);
    std::vector<std::string> models() const;
    void set_behaviour(FakeBehaviour behaviour);

    // Scripts "METHOD PATH": `set_reply` and `set_handler` hold until replaced; queued replies are used
    // once each, in order, before them.
    void set_reply(const std::string& method, const std::string& path, FakeReply reply);
    void set_handler(const std::string& method, const std::string& path, FakeHandler handler);
    void queue_reply(const std::string& method, const std::string& path, FakeReply reply);
    // Scripts from a JSON document (the format of the standalone program's --script file).
    void apply_script(const nlohmann::json& script);

    // Stops listening: later connection attempts are refused.
    void refuse_connections();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& target) const;
    // Waits until `count` requests have arrived; false when `limit` passed first.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Connections that the client closed while the fake was still answering or hanging.
    std::size_t client_closes() const;
    bool wait_for_client_closes(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Points the program's model-server address (TOLVANE_MODEL_SERVER) at a server for the life of the
// object and restores the previous value after.
class ScopedModelServerAddress {
public:
    explicit ScopedModelServerAddress(const std::string& address);
    ~ScopedModelServerAddress();
    ScopedModelServerAddress(const ScopedModelServerAddress&) = delete;
    ScopedModelServerAddress& operator=(const ScopedModelServerAddress&) = delete;

private:
    std::optional<std::string> m_previous;
};

} // namespace tolvane::test
