#pragma once

#include "main/startup.hpp"
#include "shell/application.hpp"

namespace tolvane {

// The start-up and shutdown work of the other subsystems, as this build wires it in.
StartupSteps wired_startup_steps();

// The setup hook `register_updater_on_setup`: adds the self-updater's facility operations.
std::expected<void, std::string> register_updater_on_setup(shell::SetupContext& setup);

} // namespace tolvane
