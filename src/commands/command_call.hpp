#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace tolvane {

class AppHandle;
class AsyncRuntime;

// Answers one page call. The window shell implements it (the answer travels back to the page
// through the window's ordered event queue); tests implement it to capture answers. Exactly one of
// the two members is called, once, from any thread.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(nlohmann::json value) = 0;
    virtual void reject(std::string error) = 0;
};

// The arguments of one call: a JSON object read by key, or (never from our page) a raw byte payload.
class CommandArgs {
public:
    CommandArgs(std::string command, nlohmann::json object)
        : m_command(std::move(command))
        , m_object(std::move(object))
    {
    }
    static CommandArgs bytes_payload(std::string command)
    {
        CommandArgs args(std::move(command), nlohmann::json::object());
        args.m_bytes = true;
        return args;
    }

    const std::string& command() const { return m_command; }
    bool is_bytes_payload() const { return m_bytes; }
    // The member under `key`, or null when the key is absent or the arguments are not an object.
    const nlohmann::json* find(std::string_view key) const;
    nlohmann::json* find(std::string_view key);

private:
    std::string m_command;
    nlohmann::json m_object;
    bool m_bytes = false;
};

// One page call as the window shell delivers it.
struct PageCall {
    std::string name;
    CommandArgs args;
    std::unique_ptr<Responder> responder;
};

// What every command body may use besides its arguments.
struct CommandContext {
    AsyncRuntime& runtime;
    AppHandle& app;
};

// A body's outcome: the JSON answer or the error text that rejects the page's call.
using CommandResult = std::expected<nlohmann::json, std::string>;

} // namespace tolvane
