#include "shell/page_router.hpp"

#include "commands/dispatcher.hpp"

#include <exception>

namespace tolvane::shell {
namespace {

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

void route_facility_call(
    FacilityCall& call, const CallOrigin& origin, const PermissionTables& tables, const FacilityHandlers& handlers)
{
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
    try {
        handler->second(call);
    } catch (...) {
        // A responder the handler still holds is answered here; one it moved away answers on its
        // own when it is destroyed unanswered.
        if (call.responder)
            call.responder->reject(describe_current_exception());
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
    PageCall call{ name, CommandArgs(name, std::move(args)), std::move(responder) };
    if (!dispatch_command(call, context))
        call.responder->reject(not_found(name));
}

} // namespace tolvane::shell
