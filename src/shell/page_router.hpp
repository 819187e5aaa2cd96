#pragma once

#include "commands/command_call.hpp"
#include "shell/permissions.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tolvane::shell {

// One call of a facility operation that the capability allowed, with the scope its grants gave.
struct FacilityCall {
    std::string operation;
    nlohmann::json args;
    Scope scope;
    std::unique_ptr<Responder> responder;
};

// A facility operation's handler. It answers through `call.responder`, now or later (it may move
// the responder away, as the dialogs do until the user has chosen).
using FacilityHandler = std::function<void(FacilityCall& call)>;
using FacilityHandlers = std::map<std::string, FacilityHandler, std::less<>>;

// Wraps a handler that answers at once.
FacilityHandler answer_now(std::function<CommandResult(const FacilityCall& call)> body);

// Sends one page call where it belongs and makes sure it is answered exactly once. A facility
// operation is checked against the capability ("Command <name> not allowed by ACL"), then given
// to its handler ("Command <name> not found" when none is registered). Every other name goes to the
// command dispatcher; a name it does not know is answered "Command <name> not found". A handler that
// throws is answered with the exception's text. UI thread only.
void route_page_call(std::string name, nlohmann::json args, std::unique_ptr<Responder> responder,
    const CallOrigin& origin, const PermissionTables& tables, const FacilityHandlers& handlers,
    CommandContext& context);

} // namespace tolvane::shell
