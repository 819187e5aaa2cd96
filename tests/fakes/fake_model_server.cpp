/*
 * Plays a model server on a loopback socket and lets test threads script and observe it. One
 * background thread accepts connections and runs a coroutine for each: it reads one request, picks
 * a reply, records the request, then writes the reply, stalls or closes as the reply says. A reply
 * comes from the queue for that method and target first, then from a handler, then from the
 * built-in routes, which work on a list of installed models. Tests and the server thread share
 * this state under one mutex, and a condition variable wakes tests that wait for requests or
 * client closes. A separate scoped object redirects the environment variable that holds the server
 * address.
 */
#include "fakes/fake_model_server.hpp"

#include "core/http_status.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <fmt/format.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace tolvane::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace asio::experimental::awaitable_operators;
using nlohmann::ordered_json;

namespace {

// Makes an awaited operation return its error code in a tuple instead of throwing, so a peer that
// disconnects is an ordinary result that the coroutines below can test.
constexpr auto AS_TUPLE = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view CREATED_AT = "2026-01-01T00:00:00.000000Z";

// "llama3.2" and "llama3.2:latest" name the same model.
std::string with_tag(const std::string& name)
{
    const auto slash = name.rfind('/');
    const auto colon = name.find(':', slash == std::string::npos ? 0 : slash);
    return colon == std::string::npos ? name + ":latest" : name;
}

// One SplitMix64 step: equal inputs give equal outputs, and neighbouring inputs give
// unrelated-looking ones. The unsigned arithmetic wraps modulo 2^64 on purpose.
std::uint64_t mix(std::uint64_t value)
{
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

// FNV-1a over the bytes. It is used instead of std::hash, whose values may differ between standard
// libraries, so digests and embeddings come out the same everywhere.
std::uint64_t hash_text(std::string_view text)
{
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    return hash;
}

// Four mixed 64-bit words of 16 hex digits each give the 64 digits of a SHA-256 digest. The prefix
// is 7 characters long, which is why callers use substr(7) to drop it. The value depends on the
// seed alone and is not a real checksum.
std::string fake_digest(std::string_view seed)
{
    std::string digest = "sha256:";
    for (std::uint64_t i = 0; i < 4; ++i)
        digest += fmt::format("{:016x}", mix(hash_text(seed) + i));
    return digest;
}

// A unit-length vector that depends only on the text, so equal texts embed equally.
std::vector<double> fake_embedding(std::string_view text, std::size_t dims)
{
    std::vector<double> vector(dims);
    double norm = 0;
    std::uint64_t state = hash_text(text);
    for (double& component : vector) {
        state = mix(state);
        // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is 2^53, so
        // the component lies in [-0.5, 0.5) before it is scaled.
        component = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        norm += component * component;
    }
    // With zero dimensions the norm stays 0, but the loop below then has no component to divide.
    norm = std::sqrt(norm);
    for (double& component : vector)
        component /= norm;
    return vector;
}

// The answer cut into words that keep their leading blank, the way models stream tokens.
std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        // Searching from start + 1 steps over the blank that begins the current word. "Hello from
        // the" gives "Hello", " from", " the"; joining the pieces restores the text exactly, and
        // an empty text gives no pieces.
        const std::size_t next = text.find(' ', start + 1);
        const std::size_t end = next == std::string::npos ? text.size() : next;
        words.push_back(text.substr(start, end - start));
        start = end;
    }
    return words;
}

// Streaming is the default: only an explicit boolean false turns it off, and a missing or
// non-boolean member counts as true.
bool streams(const nlohmann::json& body)
{
    const auto found = body.find("stream");
    return found == body.end() || !found->is_boolean() || found->get<bool>();
}

// Tells an unload request from a load request in chat(). Both the number 0 and the string "0"
// count; a missing member does not.
bool keep_alive_zero(const nlohmann::json& body)
{
    const auto found = body.find("keep_alive");
    if (found == body.end())
        return false;
    return (found->is_number() && found->get<double>() == 0)
        || (found->is_string() && found->get<std::string>() == "0");
}

// A missing member and one of another type both give an empty string, so callers handle the two
// cases with a single empty() test.
std::string text_member(const nlohmann::json& body, const char* key)
{
    const auto found = body.find(key);
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Does the same as FakeReply::lines but for ordered_json, which keeps members in insertion order;
// plain nlohmann::json would write them sorted by key.
FakeReply ordered_lines(const std::vector<ordered_json>& values, std::chrono::milliseconds delay)
{
    std::vector<std::string> pieces;
    for (const auto& value : values)
        pieces.push_back(value.dump() + "\n");
    return FakeReply::stream(std::move(pieces), delay);
}

FakeReply ordered_object(const ordered_json& value)
{
    FakeReply reply;
    reply.pieces = { value.dump() };
    return reply;
}

} // namespace

// The single piece is sent with a Content-Length, since chunked keeps its default of false.
FakeReply FakeReply::json(unsigned status, const nlohmann::json& value)
{
    FakeReply reply;
    reply.status = status;
    reply.pieces = { value.dump() };
    return reply;
}

// An empty content_type makes answer() leave out the Content-Type header altogether.
FakeReply FakeReply::text(unsigned status, std::string body, std::string content_type)
{
    FakeReply reply;
    reply.status = status;
    reply.content_type = std::move(content_type);
    reply.pieces = { std::move(body) };
    return reply;
}

FakeReply FakeReply::stream(std::vector<std::string> pieces, std::chrono::milliseconds delay)
{
    FakeReply reply;
    reply.content_type = "application/x-ndjson";
    reply.pieces = std::move(pieces);
    reply.delay = delay;
    reply.chunked = true;
    return reply;
}

FakeReply FakeReply::lines(const std::vector<nlohmann::json>& values, std::chrono::milliseconds delay)
{
    std::vector<std::string> pieces;
    for (const auto& value : values)
        pieces.push_back(value.dump() + "\n");
    return stream(std::move(pieces), delay);
}

// answer() writes both pieces once and then, because of repeat_last, goes on repeating the second.
// The status and content type are set after stream(), which would otherwise leave 200 and the
// NDJSON type in place.
FakeReply FakeReply::endless(unsigned status, std::string start, std::string repeated)
{
    FakeReply reply = stream({ std::move(start), std::move(repeated) });
    reply.status = status;
    reply.content_type = "application/json";
    reply.repeat_last = true;
    return reply;
}

// Only the action matters here: serve() looks at it first and uses the other fields just for
// Answer.
FakeReply FakeReply::close()
{
    FakeReply reply;
    reply.action = Action::Close;
    return reply;
}

FakeReply FakeReply::hang()
{
    FakeReply reply;
    reply.action = Action::Hang;
    return reply;
}

FakeReply FakeReply::model_not_found(const std::string& name)
{
    return json(404, { { "error", "model '" + name + "' not found" } });
}

FakeReply FakeReply::plain_not_found()
{
    return text(404, "404 page not found");
}

// Builds a reply from one script entry. For "close" and "hang" the other keys are ignored, and any
// other action counts as an answer. A key that is present with an incompatible type makes the JSON
// library throw.
FakeReply FakeReply::from_json(const nlohmann::json& script)
{
    FakeReply reply;
    const std::string action = script.value("action", "answer");
    if (action == "close")
        return close();
    if (action == "hang")
        return hang();
    reply.status = script.value("status", 200U);
    // Read before the content type, whose default depends on it.
    reply.chunked = script.value("chunked", false);
    reply.content_type = script.value("content_type", reply.chunked ? "application/x-ndjson" : "application/json");
    // "pieces" wins over "body". A string body is sent as its raw text, so "hi" goes out without
    // quotes, while any other value is sent as JSON; with neither key the body is empty.
    if (script.contains("pieces"))
        reply.pieces = script.at("pieces").get<std::vector<std::string>>();
    else if (script.contains("body"))
        reply.pieces
            = { script.at("body").is_string() ? script.at("body").get<std::string>() : script.at("body").dump() };
    reply.delay = std::chrono::milliseconds(script.value("delay_ms", 0));
    reply.cut = script.value("cut", false);
    if (script.contains("stall_after"))
        reply.stall_after = script.at("stall_after").get<std::size_t>();
    reply.repeat_last = script.value("repeat_last", false);
    return reply;
}

// Everything the server thread and the callers share. The mutex guards the recorded requests, the
// close count, the installed models, the behaviour, the handlers and the queues; the sockets and
// the acceptor are worked on by the server thread alone once it has started.
struct FakeModelServer::State {
    // Opens, binds and listens in the initializer, and throws if the port cannot be bound. Clients
    // can therefore connect as soon as construction is done, even before the accept loop first
    // runs.
    explicit State(std::uint16_t port)
        : acceptor(io, { asio::ip::make_address("127.0.0.1"), port })
    {
        // Asked from the socket because a requested port of 0 lets the system choose one. It is
        // written before the thread starts and not changed after, so port() reads it without the
        // mutex.
        bound_port = acceptor.local_endpoint().port();
    }

    // Declared ahead of the work guard and the acceptor, which are built from it and must be
    // destroyed before it.
    asio::io_context io;
    // Keeps the server thread running when nothing is pending (after refusing connections, say), so
    // posted work always runs.
    asio::executor_work_guard<asio::io_context::executor_type> keep_running{ io.get_executor() };
    asio::ip::tcp::acceptor acceptor;
    std::uint16_t bound_port = 0;
    std::thread thread;

    mutable std::mutex mutex;
    // Signalled after a request is recorded and after a client close is counted; both wait
    // functions share it and each checks its own count.
    mutable std::condition_variable changed;
    std::vector<RecordedRequest> recorded;
    std::size_t closes = 0;
    std::vector<std::string> installed;
    FakeBehaviour behaviour;
    // Keyed by "METHOD target", as is the map of queues below. The target is compared as received,
    // including any query string.
    std::map<std::string, FakeHandler> handlers;
    std::map<std::string, std::deque<FakeReply>> queued;

    FakeReply choose(const RecordedRequest& request);
    FakeReply builtin(const RecordedRequest& request);
    FakeReply tags();
    FakeReply pull(const nlohmann::json& body);
    FakeReply remove(const nlohmann::json& body);
    FakeReply chat(const nlohmann::json& body, bool generate);
    FakeReply embed(const nlohmann::json& body);
    bool has_model(const std::string& name) const;

    // The lock is released before notifying, so that a woken waiter does not run straight into a
    // mutex that is still held.
    void record(RecordedRequest request)
    {
        {
            std::lock_guard lock(mutex);
            recorded.push_back(std::move(request));
        }
        changed.notify_all();
    }

    // Called where a read or write shows that the client has gone before the reply was complete.
    // Connections the server itself ends, through Close or a finished answer, are not counted.
    void note_client_close()
    {
        {
            std::lock_guard lock(mutex);
            ++closes;
        }
        changed.notify_all();
    }

    asio::awaitable<void> accept_loop();
    asio::awaitable<void> serve(asio::ip::tcp::socket socket);
    asio::awaitable<bool> pause_unless_client_leaves(asio::ip::tcp::socket& socket, std::chrono::milliseconds delay);
    asio::awaitable<void> answer(asio::ip::tcp::socket& socket, const FakeReply& reply, bool head_only);
};

// Takes no lock: the caller must already hold the mutex, which is not recursive. Both names are
// normalized, so an installed "m" matches a request for "m:latest".
bool FakeModelServer::State::has_model(const std::string& name) const
{
    for (const auto& installed_name : installed) {
        if (with_tag(installed_name) == with_tag(name))
            return true;
    }
    return false;
}

FakeReply FakeModelServer::State::choose(const RecordedRequest& request)
{
    const std::string key = request.method + " " + request.target;
    // The handler is copied out and called after the lock is released. It may then call back into
    // the server, for example to read requests() or script the next reply, and builtin() can take
    // the mutex itself. It runs on the server thread, so other connections wait until it returns.
    FakeHandler handler;
    {
        std::lock_guard lock(mutex);
        // A used-up queue stays in the map, hence the check for emptiness before falling through
        // to the handler.
        if (auto found = queued.find(key); found != queued.end() && !found->second.empty()) {
            FakeReply reply = std::move(found->second.front());
            found->second.pop_front();
            return reply;
        }
        if (auto found = handlers.find(key); found != handlers.end())
            handler = found->second;
    }
    // An empty std::function counts as no handler, so setting one brings the built-in route back.
    return handler ? handler(request) : builtin(request);
}

FakeReply FakeModelServer::State::builtin(const RecordedRequest& request)
{
    const std::string& target = request.target;
    if (target == "/" && (request.method == "GET" || request.method == "HEAD"))
        return FakeReply::text(200, "Ollama is running");
    if (target == "/api/version" && request.method == "GET")
        return FakeReply::json(200, { { "version", "0.5.1" } });
    if (target == "/api/tags" && request.method == "GET")
        return tags();

    // Route and method are checked before the body, so GET /api/chat gets the plain 404 rather
    // than a complaint about its missing body. The dispatch below relies on this: what is left at
    // its end can only be chat or generate.
    const bool known = (target == "/api/pull" && request.method == "POST")
        || (target == "/api/delete" && request.method == "DELETE")
        || (target == "/api/chat" && request.method == "POST")
        || (target == "/api/generate" && request.method == "POST")
        || (target == "/api/embed" && request.method == "POST");
    if (!known)
        return FakeReply::plain_not_found();
    if (request.body.empty())
        return FakeReply::json(400, { { "error", "missing request body" } });
    // The false argument turns off parse exceptions; malformed text gives a discarded value, which
    // is answered with 400 like JSON that is not an object.
    nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return FakeReply::json(400, { { "error", "invalid character in request body" } });

    if (target == "/api/pull")
        return pull(body);
    if (target == "/api/delete")
        return remove(body);
    if (target == "/api/embed")
        return embed(body);
    return chat(body, target == "/api/generate");
}

// Names are listed just as stored, so one given to set_models without a tag appears without it.
FakeReply FakeModelServer::State::tags()
{
    std::lock_guard lock(mutex);
    nlohmann::json models = nlohmann::json::array();
    for (const auto& name : installed) {
        models.push_back({ { "name", name }, { "model", name }, { "modified_at", CREATED_AT },
            { "size", 4683075271ULL }, { "digest", fake_digest(name).substr(7) },
            { "details",
                { { "parent_model", "" }, { "format", "gguf" }, { "family", "llama" }, { "families", { "llama" } },
                    { "parameter_size", "7.6B" }, { "quantization_level", "Q4_K_M" } } } });
    }
    return FakeReply::json(200, { { "models", models } });
}

// Builds the whole progress stream at once and updates the model list under the same lock. The
// model is therefore installed before the first line is written, even if the client leaves during
// the download.
FakeReply FakeModelServer::State::pull(const nlohmann::json& body)
{
    std::string name = text_member(body, "model");
    if (name.empty())
        name = text_member(body, "name");
    if (name.empty())
        return FakeReply::json(400, { { "error", "invalid model name" } });

    std::lock_guard lock(mutex);
    // Looked up by the name exactly as requested: an entry for "m" does not apply to a pull of
    // "m:latest".
    const auto error = behaviour.pull_errors.find(name);
    // Without streaming a failure can still be a 500. With streaming the status is already 200
    // when progress begins, so the failure becomes a line in the stream.
    if (!streams(body)) {
        if (error != behaviour.pull_errors.end())
            return FakeReply::json(500, { { "error", error->second } });
        if (!has_model(name))
            installed.push_back(with_tag(name));
        return FakeReply::json(200, { { "status", "success" } });
    }
    std::vector<ordered_json> lines = { { { "status", "pulling manifest" } } };
    if (error != behaviour.pull_errors.end()) {
        lines.push_back({ { "error", error->second } });
        return ordered_lines(lines, behaviour.line_delay);
    }
    // Each layer reports no progress, then half, then all of its size. The halves are integer
    // divisions, so 1429 gives 714.
    for (const auto& [layer, total] : { std::pair{ "weights", 2019377376ULL }, std::pair{ "template", 1429ULL } }) {
        // Seeding with name and layer gives each layer of a model its own digest; the status line
        // shows the first 12 hex digits of it.
        const std::string digest = fake_digest(name + layer);
        const std::string status = "pulling " + digest.substr(7, 12);
        lines.push_back({ { "status", status }, { "digest", digest }, { "total", total } });
        lines.push_back({ { "status", status }, { "digest", digest }, { "total", total }, { "completed", total / 2 } });
        lines.push_back({ { "status", status }, { "digest", digest }, { "total", total }, { "completed", total } });
    }
    for (const char* status : { "verifying sha256 digest", "writing manifest", "removing unused layers", "success" })
        lines.push_back({ { "status", status } });
    // Pulling a model that is already there repeats the progress lines but adds no second entry.
    if (!has_model(name))
        installed.push_back(with_tag(name));
    return ordered_lines(lines, behaviour.line_delay);
}

FakeReply FakeModelServer::State::remove(const nlohmann::json& body)
{
    std::string name = text_member(body, "model");
    if (name.empty())
        name = text_member(body, "name");
    std::lock_guard lock(mutex);
    const auto before = installed.size();
    // Removes every entry that names the same model, with or without the tag. An unchanged size
    // means nothing matched, which includes a request without a name when the list holds no such
    // entry.
    std::erase_if(
        installed, [&](const std::string& installed_name) { return with_tag(installed_name) == with_tag(name); });
    if (installed.size() == before)
        return FakeReply::model_not_found(name);
    return FakeReply::text(200, "", "");
}

// Serves both /api/chat and /api/generate, which differ here in where the text goes:
// "message.content" for chat, "response" for generate.
FakeReply FakeModelServer::State::chat(const nlohmann::json& body, bool generate)
{
    const std::string model = text_member(body, "model");
    if (model.empty())
        return FakeReply::json(400, { { "error", "model is required" } });
    std::unique_lock lock(mutex);
    if (!has_model(model))
        return FakeReply::model_not_found(model);
    // Copied under the lock so that the whole reply is built from one consistent behaviour, even
    // if a test replaces it meanwhile.
    const FakeBehaviour current = behaviour;
    lock.unlock();

    // Makes the part that all reply lines share; callers append "done" and the members after it,
    // which keeps them in that order. An empty thinking text adds no member.
    auto with_text = [&](const std::string& content, const std::string& thinking) {
        ordered_json line = { { "model", model }, { "created_at", CREATED_AT } };
        if (generate) {
            line["response"] = content;
            if (!thinking.empty())
                line["thinking"] = thinking;
        } else {
            line["message"] = { { "role", "assistant" }, { "content", content } };
            if (!thinking.empty())
                line["message"]["thinking"] = thinking;
        }
        return line;
    };

    // An empty conversation (or prompt) only loads or unloads the model, answered with one object.
    const bool load_only
        = generate ? text_member(body, "prompt").empty() : !body.contains("messages") || body.at("messages").empty();
    if (load_only) {
        ordered_json done = with_text("", "");
        done["done"] = true;
        if (keep_alive_zero(body))
            done["done_reason"] = "unload";
        else if (!generate)
            done["done_reason"] = "load";
        return ordered_object(done);
    }

    // Thinking is sent only for a boolean true and only when a thinking text is configured.
    const bool think = body.contains("think") && body.at("think") == true && !current.thinking.empty();
    std::vector<ordered_json> lines;
    if (think) {
        for (const auto& word : words_of(current.thinking)) {
            lines.push_back(with_text("", word));
            lines.back()["done"] = false;
        }
    }
    const auto words = words_of(current.chat_answer);
    for (const auto& word : words) {
        lines.push_back(with_text(word, ""));
        lines.back()["done"] = false;
    }
    // When streaming, the words have already gone out and the last line has empty content;
    // otherwise this one object carries the full answer. The default "Hello from the fake model."
    // has 5 words, so it streams as 6 lines and eval_count is 5.
    ordered_json done = with_text(streams(body) ? "" : current.chat_answer, "");
    done["done"] = true;
    done["done_reason"] = "stop";
    done["total_duration"] = 4883583458ULL;
    done["load_duration"] = 1334875;
    done["prompt_eval_count"] = 26;
    done["prompt_eval_duration"] = 342546000;
    done["eval_count"] = words.size();
    done["eval_duration"] = 4535599000ULL;
    if (!streams(body))
        return ordered_object(done);
    lines.push_back(done);
    return ordered_lines(lines, current.line_delay);
}

// Accepts one string or an array of strings and returns one vector per input, in order. A missing
// input gives an empty list. Input types are checked before the model, so a bad input gets 400
// even for an unknown model.
FakeReply FakeModelServer::State::embed(const nlohmann::json& body)
{
    const std::string model = text_member(body, "model");
    std::vector<std::string> inputs;
    const auto input = body.find("input");
    if (input != body.end() && input->is_string()) {
        inputs.push_back(input->get<std::string>());
    } else if (input != body.end() && input->is_array()) {
        for (const auto& item : *input) {
            if (!item.is_string())
                return FakeReply::json(400, { { "error", "invalid input type" } });
            inputs.push_back(item.get<std::string>());
        }
    } else if (input != body.end()) {
        return FakeReply::json(400, { { "error", "invalid input type" } });
    }
    std::unique_lock lock(mutex);
    if (!has_model(model))
        return FakeReply::model_not_found(model);
    const std::size_t dims = behaviour.embedding_dims;
    // Released before the vectors are computed, so that large inputs do not hold up test threads.
    lock.unlock();
    nlohmann::json embeddings = nlohmann::json::array();
    for (const auto& text : inputs)
        embeddings.push_back(fake_embedding(text, dims));
    ordered_json answer = { { "model", model }, { "embeddings", embeddings }, { "total_duration", 14143917 },
        { "load_duration", 1019500 }, { "prompt_eval_count", 8 } };
    return ordered_object(answer);
}

asio::awaitable<void> FakeModelServer::State::accept_loop()
{
    while (true) {
        auto [error, socket] = co_await acceptor.async_accept(AS_TUPLE);
        // Only closing the acceptor ends the loop; a connection that failed before it was accepted
        // does not stop the server.
        if (error == asio::error::operation_aborted || !acceptor.is_open())
            co_return;
        if (error)
            continue;
        // Each connection gets its own coroutine, so one that hangs or pauses does not keep the
        // loop from accepting the next.
        asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
}

// Handles one request per connection. The socket is taken by value, so the coroutine owns it and
// it closes on every way out.
asio::awaitable<void> FakeModelServer::State::serve(asio::ip::tcp::socket socket)
{
    beast::flat_buffer buffer;
    beast::http::request_parser<beast::http::string_body> parser;
    // Beast limits request bodies by default; lifting the limit lets large prompts through.
    parser.body_limit(boost::none);
    auto [error, read] = co_await beast::http::async_read(socket, buffer, parser, AS_TUPLE);
    // A connection that ends or breaks before a full request has arrived is neither recorded nor
    // counted as a client close.
    if (error)
        co_return;
    const auto& message = parser.get();
    // A HEAD answer carries the head of the GET answer and no body.
    const bool head_only = message.method() == beast::http::verb::head;
    RecordedRequest request{ std::string(message.method_string()), std::string(message.target()), message.body(),
        std::string(message[beast::http::field::content_type]) };
    // The reply is chosen before the request is recorded, and recording moves the request away.
    // When wait_for_requests returns, the replies to the counted requests are therefore already
    // fixed and a pull or delete shows in models(), but a handler does not yet see its own request
    // in requests().
    FakeReply reply = choose(request);
    record(std::move(request));

    beast::error_code ignored;
    switch (reply.action) {
    case FakeReply::Action::Close:
        socket.close(ignored);
        co_return;
    case FakeReply::Action::Hang: {
        char byte = 0;
        while (true) {
            // Bytes that arrive are dropped; the read is there to notice the end of the
            // connection, which shows up as an error.
            auto [read_error, count] = co_await socket.async_read_some(asio::buffer(&byte, 1), AS_TUPLE);
            if (read_error) {
                note_client_close();
                co_return;
            }
        }
    }
    case FakeReply::Action::Answer:
        co_await answer(socket, reply, head_only);
        co_return;
    }
}

// Waits `delay`, or less when the client closes the connection first; true when it did.
asio::awaitable<bool> FakeModelServer::State::pause_unless_client_leaves(
    asio::ip::tcp::socket& socket, std::chrono::milliseconds delay)
{
    asio::steady_timer timer(io, delay);
    char byte = 0;
    // The operator cancels whichever operation loses. It waits for one to finish without an
    // exception, so AS_TUPLE is essential: a read that threw on disconnect would leave the timer
    // running to its end.
    auto outcome = co_await (timer.async_wait(AS_TUPLE) || socket.async_read_some(asio::buffer(&byte, 1), AS_TUPLE));
    // Index 1 means the read finished first, and the first element of its tuple is the error code,
    // set when the connection has ended.
    if (outcome.index() == 1 && std::get<0>(std::get<1>(outcome)))
        co_return true;
    co_return false;
}

// Writes the head and then the body by hand rather than through Beast, because the scripted faults
// need wrong lengths, missing final chunks and control over each write.
asio::awaitable<void> FakeModelServer::State::answer(
    asio::ip::tcp::socket& socket, const FakeReply& reply, bool head_only)
{
    std::size_t length = 0;
    for (const auto& piece : reply.pieces)
        length += piece.size();
    // A status without a known phrase still gets a readable status line from the fallback text.
    const std::string_view phrase = http::reason_phrase(reply.status);
    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", reply.status,
        phrase.empty() ? fmt::format("status code {}", reply.status) : std::string(phrase));
    if (!reply.content_type.empty())
        head += "Content-Type: " + reply.content_type + "\r\n";
    head += "Date: Thu, 01 Jan 2026 00:00:00 GMT\r\nConnection: close\r\n";
    if (reply.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += fmt::format("Content-Length: {}\r\n", reply.content_length.value_or(reply.cut ? length + 16 : length));
    head += "\r\n";

    // Takes the bytes by value so that they stay alive in the coroutine while the write is
    // pending. False means the client can no longer be written to.
    auto write = [&](std::string bytes) -> asio::awaitable<bool> {
        auto [error, written] = co_await asio::async_write(socket, asio::buffer(bytes), AS_TUPLE);
        co_return !error;
    };
    if (!co_await write(head)) {
        note_client_close();
        co_return;
    }
    // Counts pieces, not bytes, to compare with stall_after. Empty pieces count too.
    std::size_t written = 0;
    const std::vector<std::string> no_pieces;
    for (const auto& piece : head_only ? no_pieces : reply.pieces) {
        // Tested before the pause and the write, so a stall_after of 0 sends the head and nothing
        // more.
        if (reply.stall_after && written == *reply.stall_after)
            break;
        ++written;
        if (reply.delay.count() > 0 && co_await pause_unless_client_leaves(socket, reply.delay)) {
            note_client_close();
            co_return;
        }
        // An empty chunk would mark the end of a chunked body. Skipping it here, after the pause,
        // lets a script use an empty piece as an extra delay.
        if (piece.empty())
            continue;
        // Chunk sizes are hexadecimal: a piece of 26 bytes is framed as "1a", the data and a line
        // end.
        const std::string bytes = reply.chunked ? fmt::format("{:x}\r\n{}\r\n", piece.size(), piece) : piece;
        if (!co_await write(bytes)) {
            note_client_close();
            co_return;
        }
    }
    // Checked again after the loop to cover a stall after the very last piece. A stall_after
    // larger than the number of pieces has no effect, and the reply ends normally.
    if (reply.stall_after && written == *reply.stall_after) {
        co_await pause_unless_client_leaves(socket, std::chrono::hours(24));
        note_client_close();
        co_return;
    }
    // An empty last piece must be excluded, since the block below would never grow.
    if (!head_only && reply.repeat_last && !reply.pieces.empty() && !reply.pieces.back().empty()) {
        // Many copies per write, so the flood is limited by the client's reading, not by this loop.
        std::string block;
        // Only whole copies are added, so lines stay intact: a 100-byte piece is repeated 656
        // times, giving 65600 bytes.
        while (block.size() < 64 * 1024)
            block += reply.pieces.back();
        const std::string bytes = reply.chunked ? fmt::format("{:x}\r\n{}\r\n", block.size(), block) : block;
        // Ends only when a write fails, that is, when the client has gone. While the client reads
        // slowly the coroutine is suspended and other connections are served.
        while (co_await write(bytes)) { }
        note_client_close();
        co_return;
    }
    beast::error_code ignored;
    // The zero-length chunk completes a chunked body. Leaving it out is how a cut chunked reply
    // looks broken to the client.
    if (!head_only && reply.chunked && !reply.cut && !co_await write("0\r\n\r\n")) {
        note_client_close();
        co_return;
    }
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
}

FakeModelServer::FakeModelServer()
    : FakeModelServer(0)
{
}

// The accept loop is queued first and starts when the new thread runs the context. The thread
// holds a plain pointer to the state, which is enough because the destructor joins it before the
// state is released.
FakeModelServer::FakeModelServer(std::uint16_t port)
    : m_state(std::make_shared<State>(port))
{
    asio::co_spawn(m_state->io, m_state->accept_loop(), asio::detached);
    m_state->thread = std::thread([state = m_state.get()] { state->io.run(); });
}

FakeModelServer::~FakeModelServer()
{
    // The work guard would keep run() going for good, so the context has to be stopped before the
    // join. Pending replies are abandoned; a handler that is already running is waited for.
    m_state->io.stop();
    m_state->thread.join();
}

std::uint16_t FakeModelServer::port() const
{
    return m_state->bound_port;
}
std::string FakeModelServer::address() const
{
    return "127.0.0.1:" + std::to_string(port());
}

void FakeModelServer::set_models(std::vector<std::string> names)
{
    std::lock_guard lock(m_state->mutex);
    m_state->installed = std::move(names);
}

std::vector<std::string> FakeModelServer::models() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->installed;
}

// Replaces all settings at once. A reply that has already been chosen keeps the old ones.
void FakeModelServer::set_behaviour(FakeBehaviour behaviour)
{
    std::lock_guard lock(m_state->mutex);
    m_state->behaviour = std::move(behaviour);
}

// Stored as a handler that returns a copy each time, so it shares one slot with set_handler: the
// later of the two calls wins for a given method and path.
void FakeModelServer::set_reply(const std::string& method, const std::string& path, FakeReply reply)
{
    set_handler(method, path, [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void FakeModelServer::set_handler(const std::string& method, const std::string& path, FakeHandler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->handlers[method + " " + path] = std::move(handler);
}

void FakeModelServer::queue_reply(const std::string& method, const std::string& path, FakeReply reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->queued[method + " " + path].push_back(std::move(reply));
}

// Applies the models, the behaviour and the replies in turn. Models and replies that the script
// does not mention are kept.
void FakeModelServer::apply_script(const nlohmann::json& script)
{
    if (script.contains("models"))
        set_models(script.at("models").get<std::vector<std::string>>());
    // Starts from the defaults, not from the current behaviour, so settings missing from the
    // script are reset.
    FakeBehaviour behaviour;
    behaviour.chat_answer = script.value("chat_answer", behaviour.chat_answer);
    behaviour.thinking = script.value("thinking", behaviour.thinking);
    behaviour.line_delay = std::chrono::milliseconds(script.value("line_delay_ms", 0));
    if (script.contains("pull_errors"))
        behaviour.pull_errors = script.at("pull_errors").get<std::map<std::string, std::string>>();
    behaviour.embedding_dims = script.value("embedding_dims", behaviour.embedding_dims);
    set_behaviour(std::move(behaviour));
    for (const auto& entry : script.value("replies", nlohmann::json::array())) {
        const std::string method = entry.value("method", "POST");
        const std::string path = entry.at("path").get<std::string>();
        FakeReply reply = FakeReply::from_json(entry);
        // With "times" the reply is queued that often, otherwise it stays in place. An entry with
        // "times": 2 followed by one without it, for the same path, gives the first reply twice
        // and the second from then on.
        if (entry.contains("times")) {
            for (int i = 0; i < entry.at("times").get<int>(); ++i)
                queue_reply(method, path, reply);
        } else {
            set_reply(method, path, std::move(reply));
        }
    }
}

// Connections that are already open carry on. The call blocks until the server thread has run the
// posted work, so it must not be made from a handler, which occupies that thread.
void FakeModelServer::refuse_connections()
{
    // The acceptor belongs to the server thread; wait until it has closed so the next connect fails.
    // Closing may leave the server thread without work, so the same handler reports the close.
    std::promise<void> closed;
    asio::post(m_state->io, [state = m_state.get(), &closed] {
        beast::error_code ignored;
        // Closing also aborts the pending accept, which ends accept_loop().
        state->acceptor.close(ignored);
        closed.set_value();
    });
    closed.get_future().wait();
}

std::vector<RecordedRequest> FakeModelServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->recorded;
}

std::vector<RecordedRequest> FakeModelServer::requests_to(const std::string& target) const
{
    std::vector<RecordedRequest> matching;
    // requests() returns a copy made under the lock, so the loop needs no lock and may move the
    // entries out.
    for (auto& request : requests()) {
        if (request.target == target)
            matching.push_back(std::move(request));
    }
    return matching;
}

// The count is the total since the server started, not the number of new arrivals. The condition
// is tested before waiting, so requests that have already come in return true at once.
bool FakeModelServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, limit, [&] { return m_state->recorded.size() >= count; });
}

std::size_t FakeModelServer::client_closes() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->closes;
}

// Works like wait_for_requests, with the total of client closes. Needed because the server notices
// a disconnect some time after the client has made it.
bool FakeModelServer::wait_for_client_closes(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, limit, [&] { return m_state->closes >= count; });
}

ScopedModelServerAddress::ScopedModelServerAddress(const std::string& address)
{
    // The old value is copied before setenv, which may invalidate the pointer from getenv. An
    // unset variable leaves m_previous empty, so that it is not confused with one set to an empty
    // string.
    if (const char* previous = std::getenv("TOLVANE_MODEL_SERVER"))
        m_previous = previous;
    setenv("TOLVANE_MODEL_SERVER", address.c_str(), 1);
}

// The environment belongs to the whole process, so nested objects must be destroyed in reverse
// order for the first value to come back.
ScopedModelServerAddress::~ScopedModelServerAddress()
{
    if (m_previous)
        setenv("TOLVANE_MODEL_SERVER", m_previous->c_str(), 1);
    else
        unsetenv("TOLVANE_MODEL_SERVER");
}

} // namespace tolvane::test
