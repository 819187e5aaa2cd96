/*
 * Checks the table that routes command names to handlers, and the rounding of memory sizes. The
 * routing tests loop over command_table() itself, so a new entry is covered without an edit here;
 * only the test that compares the full set of names with a written list has to be changed along
 * with the table. Calls made by name go through a CallHarness, which yields either a JSON value or
 * an error text.
 */
#include "commands/command_table.hpp"
#include "commands/system_commands.hpp"
#include "support/call_harness.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tolvane {
namespace {

TEST(Dispatcher, UnknownAndNearMissNamesAreNotFound)
{
    test::CallHarness harness;
    for (const auto& entry : command_table()) {
        const std::string name(entry.name);
        std::string upper = name;
        upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
        // For "load_chats" these are "load_chat", "Load_chats", "load_chats " and " load_chats",
        // so matching has to be exact, with no trimming or case folding. A command named like
        // another one minus its last letter would break this test.
        for (const std::string& miss : { name.substr(0, name.size() - 1), upper, name + " ", " " + name }) {
            auto result = harness.call(miss);
            ASSERT_FALSE(result) << miss;
            EXPECT_EQ(result.error(), "Command " + miss + " not found");
        }
    }
    EXPECT_EQ(harness.call("").error(), "Command  not found");
}

TEST(Dispatcher, TableNamesAreUniqueAndEachHasExactlyOneRoute)
{
    std::set<std::string_view> names;
    for (const auto& entry : command_table()) {
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        // Each comparison adds 0 or 1, so a sum of 1 means one handler pointer is set; 0 would
        // leave the name without a handler and 2 would make the choice ambiguous.
        const int routes = (entry.ui != nullptr) + (entry.task != nullptr) + (entry.disk != nullptr);
        EXPECT_EQ(routes, 1) << entry.name;
    }
}

TEST(Dispatcher, TableHoldsEveryCommandOfThePage)
{
    const std::set<std::string_view> expected = { "load_chats", "save_chats", "load_workspace_chats",
        "save_workspace_chats", "load_documents", "save_documents", "load_ai_edit_presets", "save_ai_edit_presets",
        "open_local_path", "check_ollama", "is_ollama_installed", "start_ollama", "get_system_ram_gb", "get_gpu_info",
        "list_models", "pull_model", "remove_model", "ollama_unload", "check_embedding_model", "ensure_embedding_model",
        "install_embedding_model", "install_ollama_powershell", "install_ollama_silent", "download_ollama_installer",
        "open_ollama_download", "open_ollama_installer_url", "ollama_chat_stream", "cancel_ollama_chat",
        "translate_query_to_english", "store_doc_chunks", "lookup_doc_chunks", "get_doc_chunk_rows", "embed_chunks",
        "hybrid_select_chunks", "clear_doc_cache", "get_file_meta", "read_text_file", "extract_pdf_text",
        "ocr_pdf_pages", "cancel_indexing_path", "clear_indexing_cancel", "ollama_chat", "prepare_export_dir",
        "write_binary_file" };
    // A set swallows repeats, so a name typed twice above would show up here as a count below 44.
    ASSERT_EQ(expected.size(), 44U);
    std::set<std::string_view> names;
    for (const auto& entry : command_table())
        names.insert(entry.name);
    EXPECT_EQ(names, expected);
    for (std::string_view ui_route : { "get_file_meta", "cancel_indexing_path", "clear_indexing_cancel" })
        EXPECT_NE(find_command(ui_route)->ui, nullptr) << ui_route;
    for (std::string_view task_route : { "read_text_file", "extract_pdf_text", "ocr_pdf_pages" })
        EXPECT_NE(find_command(task_route)->task, nullptr) << task_route;
}

TEST(SystemRam, RoundsWholeGibibytesHalfAwayFromZero)
{
    // 17,000,000,000 / 1,073,741,824 is about 15.83 and gives 16. Zero bytes means no answer,
    // while a single byte is a real size that rounds to 0.
    const std::vector<std::pair<std::uint64_t, std::optional<std::uint32_t>>> cases = {
        { 0, std::nullopt },
        { 17'000'000'000ULL, 16 },
        { static_cast<std::uint64_t>(7.4 * 1073741824.0), 7 },
        { static_cast<std::uint64_t>(1.5 * 1073741824.0), 2 },
        { 1, 0 },
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(ram_gib_rounded(bytes), expected) << bytes;
}

TEST(SystemRam, CommandAnswersThisMachinesMemory)
{
    test::CallHarness harness;
    // The surplus argument must not make the call fail.
    auto result = harness.call("get_system_ram_gb", { { "extra", true } });
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(result->is_number_unsigned());
    EXPECT_GT(result->get<std::uint32_t>(), 0U);
}

} // namespace
} // namespace tolvane
