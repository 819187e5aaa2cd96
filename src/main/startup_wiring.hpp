#pragma once

#include "main/startup.hpp"
#include "main/updater_facility.hpp"
#include "shell/application.hpp"

#include <memory>

namespace tolvane {

// The start-up and shutdown work of the other subsystems, as this build wires it in.
StartupSteps wired_startup_steps();

// The setup hook: adds the self-updater's facility operations, kept alive by `facility`.
std::expected<void, std::string> register_updater_on_setup(
    shell::SetupContext& setup, AsyncRuntime& runtime, std::unique_ptr<UpdaterFacility>& facility);

} // namespace tolvane
