#include "main/startup_wiring.hpp"

namespace tolvane {

// Each library plugs its function into the matching member as it lands in the program; an empty
// member is skipped by start-up without a line.
StartupSteps wired_startup_steps()
{
    StartupSteps steps;
    return steps;
}

std::expected<void, std::string> register_updater_on_setup(shell::SetupContext&)
{
    return {};
}

} // namespace tolvane
