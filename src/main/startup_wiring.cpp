/*
 * Binds the start-up and shutdown steps to the document index, the OCR work and the owned Ollama
 * process, and installs the updater operations during setup. Each step is a lambda that only
 * forwards, so building the struct runs none of them.
 */
#include "main/startup_wiring.hpp"

#include "db/doc_index.hpp"
#include "db/expiry.hpp"
#include "ingest/ocr_activity.hpp"
#include "runtime/ollama/owned_process.hpp"
#include "runtime/ollama/recovery.hpp"
#include "tolvane/version.hpp"

namespace tolvane {

StartupSteps wired_startup_steps()
{
    StartupSteps steps;
    steps.open_doc_index = [] { return db::open_doc_index(); };
    steps.expire_unused_documents = [](unsigned max_age_days) { return db::expire_unused_documents(max_age_days); };
    steps.recover_owned_ollama = [] { ollama::recover_owned_ollama(); };
    steps.stop_owned_ollama = [] { return ollama::stop_owned_ollama(); };
    steps.end_ocr_work = [] { ingest::end_ocr_work(); };
    steps.remove_orphaned_ocr_folders = [] { ingest::remove_orphaned_ocr_folders(); };
    return steps;
}

std::expected<void, std::string> register_updater_on_setup(
    shell::SetupContext& setup, AsyncRuntime& runtime, std::unique_ptr<UpdaterFacility>& facility)
{
    // The handlers registered next capture the facility's address, so it goes into the caller's
    // pointer first.
    facility = std::make_unique<UpdaterFacility>(runtime, setup.app, APP_VERSION);
    facility->register_into(setup.facilities);
    return {};
}

} // namespace tolvane
