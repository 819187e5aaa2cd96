// Document index and retrieval on one large synthetic document: 6,000 chunks of the page's size with
// 768-dimensional embeddings. Prints the median of several runs of each step.
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_BENCH=ON -DTOLVANE_BUILD_APP=OFF
//   ninja -C build/bench doc_index_bench && build/bench/bench/doc_index_bench

#include "db/doc_index.hpp"
#include "db/document_lookup.hpp"
#include "db/document_store.hpp"
#include "db/embedding_store.hpp"
#include "fakes/fake_model_server.hpp"
#include "retrieval/chunk_table.hpp"
#include "retrieval/cosine.hpp"
#include "retrieval/hybrid_selection.hpp"
#include "retrieval/lexical_score.hpp"
#include "support/call_harness.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>

namespace {

using namespace tolvane;
using Clock = std::chrono::steady_clock;

// Several steps below abort unless they see exactly this many chunks, and the "188 batches" in the
// printed titles follows from it: 6,000 / 32 = 187.5, rounded up. Change the titles along with it.
constexpr std::size_t CHUNKS = 6000;
constexpr std::size_t DIMENSIONS = 768;
constexpr int RUNS = 7;
const std::string PATH = "/bench/large.pdf";

struct Timing {
    double wall_ms;
    double cpu_ms;
    // The first run alone, when nothing of it was in the process yet.
    double first_wall_ms = 0.0;
    double first_cpu_ms = 0.0;
};

double thread_cpu_ms()
{
    // The clock counts the calling thread alone. Work that a step hands to other threads shows up
    // in the wall time but not here.
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Wall-clock and this thread's CPU time, each the median of the runs. On a busy machine the CPU time
// is the steadier figure; the wall time also holds waits for the disk.
Timing median_ms(const std::function<void()>& step, int runs = RUNS)
{
    // Wall and CPU times are sorted separately, so the two medians may come from different runs.
    // `runs` must be at least 1, since `front()` is taken; an odd count has a true middle, index 3
    // of 7 or 1 of 3.
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        step();
        cpus.push_back(thread_cpu_ms() - cpu_start);
        walls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // Read before the sort, which loses the order of the runs.
    const double first_wall = walls.front();
    const double first_cpu = cpus.front();
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return { walls[walls.size() / 2], cpus[cpus.size() / 2], first_wall, first_cpu };
}

// English-like words with a page break every 3,000 characters, cut as the page cuts it.
std::pair<std::string, std::vector<std::string>> synthetic_document()
{
    static const char* words[] = { "invoice", "total", "payment", "contract", "section", "delivery", "tax", "annual",
        "report", "the", "and", "schedule", "amount", "party", "notice", "terms", "clause", "period" };
    // The fixed seed gives the same words on each start, so the figures of two builds describe the
    // same document.
    std::mt19937 random(42);
    std::string text;
    // Chunks are 1,000 characters long and start every 850, so the last one starts at 5,999 * 850
    // = 5,099,150 and ends exactly at this length, 5,100,150.
    const std::size_t length = (CHUNKS - 1) * 850 + 1000;
    while (text.size() < length) {
        text += words[random() % std::size(words)];
        // The separator becomes a form feed when a multiple of 3,000 lies within the next 8
        // characters: at size 2,995, 2,995 / 3,000 is 0 and 3,003 / 3,000 is 1. Sizes 2,992 to
        // 2,999 qualify; 2,991 still gets a space.
        text += (text.size() / 3000 != (text.size() + 8) / 3000) ? '\f' : ' ';
    }
    text.resize(length);
    std::vector<std::string> chunks;
    // Neighbouring chunks share 150 characters. The loop also makes a chunk at 6,000 * 850 =
    // 5,100,000, holding only the 150 characters left over.
    for (std::size_t start = 0; start < text.size(); start += 850)
        chunks.push_back(text.substr(start, std::min<std::size_t>(1000, text.size() - start)));
    // Drops that short tail chunk, whose text the chunk before it already holds, and leaves
    // exactly CHUNKS.
    chunks.resize(CHUNKS);
    return { text, chunks };
}

// What the cached lookup cannot do without: the document's text and its chunk texts stepped through
// with SQLite alone, each value's pointer taken and nothing copied or checked.
void bare_lookup_read()
{
    sqlite3* db = nullptr;
    const std::string file = (*db::doc_index_db_path()).string();
    // Each run opens its own read-only connection, so opening the file and preparing both
    // statements is part of the reference time.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        std::abort();
    std::size_t bytes = 0;
    for (const char* sql : { "SELECT full_text FROM documents WHERE file_path = ?1",
             "SELECT chunk_text FROM document_chunks WHERE document_id = (SELECT id FROM documents WHERE file_path = "
             "?1) ORDER BY chunk_index" }) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
            std::abort();
        // SQLITE_STATIC makes SQLite use the caller's bytes without a copy, which holds here
        // because PATH outlives the statement.
        sqlite3_bind_text(statement, 1, PATH.c_str(), -1, SQLITE_STATIC);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // The text is asked for first, so that the byte count is that of the UTF-8 value just
            // fetched. A NULL value adds nothing.
            if (sqlite3_column_text(statement, 0) != nullptr)
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    // Zero bytes mean that no text was stored under PATH; the abort keeps an empty read from
    // passing as a reference time. The store step in `main` must therefore have run before.
    if (bytes == 0)
        std::abort();
}

void print(const char* step, Timing timing, const char* goal = "")
{
    // `goal` is only printed beside the figures. Nothing compares the times with it, so a missed
    // goal does not fail the run.
    fmt::print("{:<48} {:>9.2f} ms wall {:>9.2f} ms cpu {}\n", step, timing.wall_ms, timing.cpu_ms, goal);
}

// The trace lines of a selection go to standard error; they are silenced while timing.
class SilencedStderr {
public:
    // Descriptor 2 belongs to the whole process, so output from other threads is silenced too. The
    // duplicate kept here is what the destructor puts back.
    SilencedStderr()
        : m_saved(::dup(STDERR_FILENO))
    {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~SilencedStderr()
    {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved;
};

} // namespace

int main()
{
    // The steps below build on each other and cannot be reordered freely: the index is opened
    // first, storing comes before the lookups, and embedding before the reads that expect
    // embeddings. A step that fails aborts, so no time is printed for work that was not done.
    test::ScopedDataHome home;
    test::FakeModelServer server;
    server.set_models({ "nomic-embed-text" });
    test::ScopedModelServerAddress address(server.address());
    if (auto opened = db::open_doc_index(); !opened) {
        fmt::print(stderr, "open failed: {}\n", opened.error());
        return 1;
    }

    const auto [text, chunks] = synthetic_document();
    // Serialised once outside the timed step, so the cost of building the JSON is not charged to
    // the store.
    const std::string chunks_json = nlohmann::json(chunks).dump();
    fmt::print("document: {} chunks, {:.1f} MB of text, {} dimensions\n", chunks.size(), text.size() / 1e6, DIMENSIONS);

    // Each run stores the same path with the same values, so the runs after the first meet a
    // document that is already there.
    print("store_indexed_document", median_ms([&] {
        if (!db::store_indexed_document(PATH, 1, 2, text, chunks_json, chunks.size()))
            std::abort();
    }));
    print("lookup_cached_document", median_ms([&] {
        // `value_or` turns an error into an empty result, so a failed lookup and a cache miss both
        // abort. The arguments 1 and 2 must match those given to the store above.
        if (!db::lookup_cached_document(PATH, 1, 2).value_or(std::nullopt))
            std::abort();
    }),
        "(goal < 5 ms)");
    print("reference: bare read of the same values", median_ms(bare_lookup_read), "(stepped, nothing copied)");

    {
        // Declared before the harness and so destroyed after it, which keeps standard error silent
        // while the harness shuts down. The table line printed in this block goes to standard
        // output and still appears.
        SilencedStderr quiet;
        test::CallHarness harness;
        // Timed once instead of as a median. The call also leaves behind the embeddings that the
        // retrieval steps below read.
        const auto start = Clock::now();
        auto embedded = harness.call("embed_chunks", { { "path", PATH } }, std::chrono::minutes(10));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!embedded || *embedded != CHUNKS)
            std::abort();
        print("embed_chunks, 188 batches (fake server)", { ms, 0.0 }, "(cpu spent on other threads)");
    }
    print("  of which store_chunk_embeddings, 188 batches",
        median_ms(
            [&] {
                // One batch of 32 vectors is built per run and reused, so inside the loop only the
                // ids change. The last batch starts at 5,984, which makes it the 188th.
                std::vector<db::ChunkEmbedding> batch(32, { 0, std::vector<float>(DIMENSIONS, 0.5f) });
                for (std::size_t start = 0; start < CHUNKS; start += 32) {
                    for (std::size_t i = 0; i < 32; ++i)
                        batch[i].document_chunk_id = static_cast<std::int64_t>(start + i + 1);
                    if (!db::store_chunk_embeddings(batch))
                        std::abort();
                }
            },
            3));

    // The question's vector is made up, with values from -0.5 to 0.499, and has as many dimensions
    // as the stored ones. No model call for the question therefore enters the retrieval times.
    std::vector<float> question(DIMENSIONS);
    std::mt19937 random(7);
    for (float& value : question)
        value = static_cast<float>(random() % 1000) / 1000.0f - 0.5f;
    const retrieval::QueryVector query_vector(question);
    const std::string query = "What is the total amount of the annual invoice payment?";

    retrieval::ChunkTable table;
    const Timing bare_read = median_ms([&] {
        std::size_t visited = 0;
        // The counter starts at zero in each run, and a visit that yields any number of rows but
        // CHUNKS aborts.
        if (!db::visit_chunks_with_embeddings(PATH, [&](const db::ChunkRowView&) { ++visited; }) || visited != CHUNKS)
            std::abort();
    });
    const Timing load_texts = median_ms([&] { table = *retrieval::load_chunk_table(PATH, std::nullopt); });
    // Runs after the load without a question vector on purpose of order: the last assignment
    // leaves `table` with its cosines, and the scoring and merge below use that table.
    const Timing load = median_ms([&] { table = *retrieval::load_chunk_table(PATH, query_vector); });
    const Timing lexical_one_thread = median_ms([&] {
        // Built inside the step, so preparing the query's terms counts in each run. The sum gives
        // the scores a use, and the check after the loop reads it.
        const retrieval::LexicalQuery terms(query);
        float sum = 0;
        for (std::size_t i = 0; i < table.size(); ++i)
            sum += terms.score(table.text(i), table.section_title(i));
        if (sum < 0)
            std::abort();
    });
    std::vector<retrieval::ScoredChunk> scored;
    const Timing lexical = median_ms([&] { scored = retrieval::score_candidates(query, table); });
    const Timing merge = median_ms([&] {
        // Sorting works in place, so each run sorts a fresh copy; otherwise later runs would be
        // handed sorted input. The copy is part of the measured time, and `build_context_blocks`
        // gets the unsorted `scored`.
        auto sorted = scored;
        retrieval::sort_scored_chunks(sorted);
        const auto primaries = retrieval::selected_indices_in_order(sorted, 6);
        // A set, so neighbours that overlap are kept once: primaries 10 and 11 give 9, 10, 11 and
        // 12.
        std::set<std::size_t> selected = primaries;
        for (const std::size_t index : primaries) {
            // Index 0 has no predecessor, and subtracting from it would wrap round to a huge
            // unsigned value.
            if (index > 0)
                selected.insert(index - 1);
            if (index + 1 < table.size())
                selected.insert(index + 1);
        }
        if (retrieval::build_context_blocks(table, selected, primaries, scored).empty())
            std::abort();
    });
    Timing total{};
    {
        SilencedStderr quiet;
        total = median_ms([&] {
            // Each run loads its own table instead of using the one above, so reading the rows is
            // part of the end-to-end time.
            const auto loaded = *retrieval::load_chunk_table(PATH, query_vector);
            if (retrieval::hybrid_select(query, loaded, 6).empty())
                std::abort();
        });
    }
    print("hybrid selection end to end (no question embed)", total, "(goal < 15 ms)");
    print("  the first of these runs", { total.first_wall_ms, total.first_cpu_ms });
    print("  load_chunk_table, cosines taken while reading", load);
    print("    of which without a question vector", load_texts);
    print("  lexical scores, runs of chunks side by side", lexical, "(cpu: the calling thread's)");
    print("    the same on one thread", lexical_one_thread);
    print("  sort, neighbours and merge", merge);
    print("reference: bare read of the same rows", bare_read, "(every row stepped, nothing kept)");
    // A ratio of 1 would mean that selection costs no more than stepping the rows. The CPU ratio
    // covers the calling thread only.
    fmt::print("end to end / bare read: {:.2f} wall, {:.2f} cpu\n", total.wall_ms / bare_read.wall_ms,
        total.cpu_ms / bare_read.cpu_ms);
    return 0;
}
