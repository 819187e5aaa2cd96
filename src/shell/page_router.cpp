/*
 * Splits page calls by name alone between the command dispatcher and the facility handlers. A
 * facility call passes the permission check, then the handler lookup, and only then is its
 * responder wrapped and its handler run. The wrapper and the catch block share one state, which
 * lets a late exception still find the responder.
 */
#include "shell/page_router.hpp"

#include "commands/dispatcher.hpp"

#include <atomic>
#include <exception>

namespace tolvane::shell {
namespace {

// Must be called inside a catch block: the bare throw raises the current exception again to sort
// it by type, and with none in flight it would end the program.
std::string describe_current_exception()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return std::string("internal error: ") + e.what();
    } catch (...) {
        return "internal error";
    }
}

std::string not_found(const std::string& name)
{
    return "Command " + name + " not found";
}

// Lets only the first answer through, so that a handler which answers and then throws, or throws
// after handing its responder on, still answers its call exactly once.
class AnswerOnce final : public Responder {
public:
    struct State {
        std::atomic<bool> answered = false;
        std::unique_ptr<Responder> inner;
    };
    explicit AnswerOnce(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    void resolve(nlohmann::json value) override
    {
        // exchange returns the old flag, so of two answers, even from two threads, one sees false
        // and reaches inner.
        if (!m_state->answered.exchange(true))
            m_state->inner->resolve(std::move(value));
    }
    void reject(std::string error) override
    {
        if (!m_state->answered.exchange(true))
            m_state->inner->reject(std::move(error));
    }

private:
    std::shared_ptr<State> m_state;
};

void route_facility_call(
    FacilityCall& call, const CallOrigin& origin, const PermissionTables& tables, const FacilityHandlers& handlers)
{
    // The check precedes the lookup, so an operation neither granted nor registered is answered
    // with the refusal.
    auto scope = check_facility_call(tables, call.operation, origin);
    if (!scope) {
        call.responder->reject(std::move(scope.error()));
        return;
    }
    const auto handler = handlers.find(call.operation);
    if (handler == handlers.end()) {
        call.responder->reject(not_found(call.operation));
        return;
    }
    call.scope = std::move(*scope);
    auto state = std::make_shared<AnswerOnce::State>();
    state->inner = std::move(call.responder);
    call.responder = std::make_unique<AnswerOnce>(state);
    try {
        handler->second(call);
    } catch (...) {
        // The handler may have moved call.responder away, so the answer goes through a new wrapper
        // over the same state; it is dropped if the handler has already answered.
        AnswerOnce(state).reject(describe_current_exception());
    }
}

} // namespace

FacilityHandler answer_now(std::function<CommandResult(const FacilityCall& call)> body)
{
    return [body = std::move(body)](FacilityCall& call) {
        CommandResult result = body(call);
        if (result)
            call.responder->resolve(std::move(*result));
        else
            call.responder->reject(std::move(result.error()));
    };
}

void route_page_call(std::string name, nlohmann::json args, std::unique_ptr<Responder> responder,
    const CallOrigin& origin, const PermissionTables& tables, const FacilityHandlers& handlers, CommandContext& context)
{
    if (is_facility_operation(name)) {
        FacilityCall call{ std::move(name), std::move(args), {}, std::move(responder) };
        route_facility_call(call, origin, tables, handlers);
        return;
    }
    // The name is copied because the not-found answer still reads it. That answer also needs
    // call.responder to be in place when dispatch_command returns false.
    PageCall call{ name, CommandArgs(name, std::move(args)), std::move(responder) };
    if (!dispatch_command(call, context))
        call.responder->reject(not_found(name));
}

} // namespace tolvane::shell
