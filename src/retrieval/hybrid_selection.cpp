/*
 * Picks the parts of a document that best fit a question. Each chunk gets a lexical score plus a
 * weighted semantic one; the best become primaries, their direct neighbours join them, and runs of
 * adjacent chunks merge into excerpts. Scores are kept in chunk order so that an index finds its
 * score, while a sorted copy serves the ranking. Sets of indices bring the choice back into
 * document order. Each stage writes a diagnostic trace that does not affect the result.
 */
#include "retrieval/hybrid_selection.hpp"

#include "core/diagnostics.hpp"
#include "core/unicode_text.hpp"
#include "platform/resource_folder.hpp"
#include "retrieval/lexical_score.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <thread>

namespace tolvane::retrieval {
namespace {

constexpr std::size_t TRACE_CANDIDATES = 10;
constexpr std::size_t TRACE_QUERY_CHARACTERS = 60;

// The view points into the given optional's string, so the title must outlive its use.
std::string_view title_or_dash(const std::optional<std::string>& title)
{
    // Two returns rather than a conditional, whose common type would be a temporary std::string.
    if (title)
        return *title;
    return "-";
}

// The fields after "chunk[" shared by the candidate and the selection lines.
std::string candidate_fields(const ScoredChunk& chunk, const ChunkTable& chunks)
{
    // The position in the document, which still finds the right row after the scores have been
    // sorted. Missing pages print as 0.
    const std::size_t index = chunk.index;
    return fmt::format("{:>3}] hyb={:.3f} lex={:.1f} sem={:.3f} pg={}-{} sec=\"{}\"", index, chunk.hyb, chunk.lex,
        chunk.sem, chunks.page_start(index).value_or(0), chunks.page_end(index).value_or(0),
        title_or_dash(chunks.section_title(index)));
}

void trace_start(std::string_view query, const ChunkTable& chunks, bool semantic)
{
    diag_line(fmt::format("[Tolvane hybrid] query=\"{}\" chunks={} embedded={}/{} semantic={}",
        unicode::first_code_points(query, TRACE_QUERY_CHARACTERS), chunks.size(), chunks.embedded_count(),
        chunks.size(), semantic));
}

void trace_ranking(std::span<const ScoredChunk> sorted, const ChunkTable& chunks)
{
    // first() must not ask for more than the span holds, so a short document lists all its chunks.
    const std::size_t shown = std::min(sorted.size(), TRACE_CANDIDATES);
    diag_line(fmt::format("[Tolvane hybrid] top {} candidates (of {}):", shown, sorted.size()));
    for (const ScoredChunk& chunk : sorted.first(shown)) {
        diag_line("  chunk[" + candidate_fields(chunk, chunks));
    }
}

// Needs the scores in chunk order, not the sorted ones, because it looks them up by index. The
// neighbour count is a plain difference of sizes and holds only while every primary is also in the
// selection.
void trace_selection(const std::set<std::size_t>& selected, const std::set<std::size_t>& primaries,
    std::span<const ScoredChunk> scored, const ChunkTable& chunks)
{
    diag_line(fmt::format("[Tolvane hybrid] final: {} primary + {} neighbor chunk(s)", primaries.size(),
        selected.size() - primaries.size()));
    for (const std::size_t index : selected) {
        const bool primary = primaries.contains(index);
        diag_line(
            fmt::format("  [{}] chunk[{}", primary ? "primary " : "neighbor", candidate_fields(scored[index], chunks)));
    }
}

void trace_excerpts(std::span<const ChunkExcerpt> excerpts)
{
    std::size_t chunks = 0;
    for (const ChunkExcerpt& excerpt : excerpts)
        chunks += excerpt.chunk_count;
    diag_line(fmt::format("[Tolvane hybrid] merged: {} excerpt(s) from {} chunk(s)", excerpts.size(), chunks));
    for (const ChunkExcerpt& excerpt : excerpts) {
        diag_line(fmt::format("  [{}c] hyb={:.2f}-{:.2f} pg={}-{} sec=\"{}\"{}", excerpt.chunk_count,
            excerpt.debug_min_hybrid, excerpt.debug_max_hybrid, excerpt.page_start.value_or(0),
            excerpt.page_end.value_or(0), title_or_dash(excerpt.section_title), excerpt.has_neighbor ? " +nb" : ""));
    }
}

// Scoring threads start only for text that repays them: about half a megabyte each, at most four.
constexpr std::size_t SCORING_BYTES_PER_RUN = std::size_t{ 1 } << 19;
constexpr std::size_t MAX_SCORING_RUNS = 4;

// One run for each full 512 KiB of text, kept between 1 and the smaller of four and the core
// count: 100 KB gives 1 run, 1.2 MB gives 2, and 5 MB gives 4 if there are that many cores. The
// clamp needs a core count of at least 1, as its upper bound may not fall below its lower one.
std::size_t scoring_runs(const ChunkTable& chunks)
{
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i)
        bytes += chunks.text(i).size();
    return std::clamp<std::size_t>(
        bytes / SCORING_BYTES_PER_RUN, 1, std::min<std::size_t>(MAX_SCORING_RUNS, platform::available_cores()));
}

// Primaries plus the chunk right before and right after each of them.
std::set<std::size_t> with_neighbours(const std::set<std::size_t>& primaries, std::size_t count)
{
    // Neighbours go into a copy while the loop walks the primaries, so a neighbour does not bring
    // in neighbours of its own. With 10 chunks, primaries 0 and 4 give 0, 1, 3, 4 and 5.
    std::set<std::size_t> selected = primaries;
    for (const std::size_t index : primaries) {
        if (index > 0)
            selected.insert(index - 1);
        if (index + 1 < count)
            selected.insert(index + 1);
    }
    return selected;
}

// Extends an excerpt by one chunk. Chunks must come in document order, since the text is appended
// and the first title found is kept.
void add_to_excerpt(ChunkExcerpt& excerpt, const ChunkTable& chunks, const ScoredChunk& scored, bool primary)
{
    const std::size_t index = scored.index;
    if (excerpt.chunk_count > 0)
        excerpt.text += '\n';
    excerpt.text += chunks.text(index);
    // The page range widens to cover each chunk: pages 3-4 and then 4-6 give 3-6. A chunk without
    // a page leaves the range as it is.
    if (const auto start = chunks.page_start(index))
        excerpt.page_start = excerpt.page_start ? std::min(*excerpt.page_start, *start) : *start;
    if (const auto end = chunks.page_end(index))
        excerpt.page_end = excerpt.page_end ? std::max(*excerpt.page_end, *end) : *end;
    if (!excerpt.section_title && chunks.section_title(index))
        excerpt.section_title = chunks.section_title(index);
    excerpt.has_neighbor = excerpt.has_neighbor || !primary;
    excerpt.debug_max_hybrid = std::max(excerpt.debug_max_hybrid, scored.hyb);
    // The first chunk sets the minimum, so the field's starting value cannot pass for a score.
    excerpt.debug_min_hybrid = excerpt.chunk_count == 0 ? scored.hyb : std::min(excerpt.debug_min_hybrid, scored.hyb);
    // Raised last, because the line break and the minimum above both rely on the count before this
    // chunk.
    ++excerpt.chunk_count;
}

} // namespace

std::vector<ScoredChunk> score_candidates(std::string_view query, const ChunkTable& chunks)
{
    const LexicalQuery lexical(query);
    // Sized up front so that each run writes its own elements and the vector never moves while
    // threads use it.
    std::vector<ScoredChunk> scored(chunks.size());
    const auto score_range = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            ScoredChunk chunk{ i, lexical.score(chunks.text(i), chunks.section_title(i)), chunks.semantic(i), 0.0f };
            const float semantic_part = SEMANTIC_WEIGHT * chunk.sem;
            chunk.hyb = semantic_part + chunk.lex;
            scored[i] = chunk;
        }
    };

    // Each chunk's score depends on that chunk alone, so a large document is split into runs of chunks
    // scored side by side; every score is computed exactly as on one thread. This thread takes the
    // first run; the helpers are joined before anything they use goes, whatever this run throws.
    const std::size_t runs = scoring_runs(chunks);
    // One slot per run, so helpers record failures without a lock. Slot 0 stays empty, as an
    // exception in this thread's own run leaves the function directly.
    std::vector<std::exception_ptr> failures(runs);
    {
        // Leaving the inner block joins the helpers, also when an exception unwinds it. Only after
        // that are the failures and scores complete and fit to read.
        std::vector<std::jthread> helpers;
        helpers.reserve(runs - 1);
        for (std::size_t run = 1; run < runs; ++run) {
            helpers.emplace_back([&, run] {
                // An exception that escaped a thread's function would end the program, so it is
                // kept and thrown again on the calling thread.
                try {
                    // Neighbouring runs share the same computed bound, so no chunk is missed or
                    // scored twice: 10 chunks in 3 runs give 0-3, 3-6 and 6-10, each end excluded.
                    // With fewer chunks than runs, some ranges are empty.
                    score_range(run * chunks.size() / runs, (run + 1) * chunks.size() / runs);
                } catch (...) {
                    failures[run] = std::current_exception();
                }
            });
        }
        score_range(0, chunks.size() / runs);
    }
    // If several helpers failed, the one with the lowest run number is reported.
    for (const std::exception_ptr& failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
    return scored;
}

void sort_scored_chunks(std::vector<ScoredChunk>& candidates)
{
    // Best hybrid score first; equal scores fall back to document order, so the cut at top_n does
    // not depend on the order of the input.
    std::stable_sort(candidates.begin(), candidates.end(), [](const ScoredChunk& a, const ScoredChunk& b) {
        if (a.hyb > b.hyb)
            return true;
        if (a.hyb < b.hyb)
            return false;
        return a.index < b.index;
    });
}

// Returns the best top_n as a set, which drops the ranking and walks them in document order. A
// top_n above the chunk count takes all of them; 0 gives an empty set.
std::set<std::size_t> selected_indices_in_order(std::span<const ScoredChunk> sorted, std::size_t top_n)
{
    std::set<std::size_t> indices;
    for (const ScoredChunk& chunk : sorted.first(std::min(top_n, sorted.size())))
        indices.insert(chunk.index);
    return indices;
}

std::vector<ChunkExcerpt> build_context_blocks(const ChunkTable& chunks, const std::set<std::size_t>& selected,
    const std::set<std::size_t>& primaries, std::span<const ScoredChunk> scored)
{
    std::vector<ChunkExcerpt> excerpts;
    std::optional<std::size_t> previous;
    for (const std::size_t index : selected) {
        // A gap in the indices starts a new excerpt: 0, 1, 3, 4 and 5 become two, 0-1 and 3-5. The
        // first index always starts one, so back() below has an element to refer to.
        if (!previous || index != *previous + 1)
            excerpts.emplace_back();
        add_to_excerpt(excerpts.back(), chunks, scored[index], primaries.contains(index));
        previous = index;
    }
    return excerpts;
}

// The limit top_n counts primaries alone; with neighbours, up to three times as many chunks can be
// selected. Excerpts come back in document order, not best first.
std::vector<ChunkExcerpt> hybrid_select(std::string_view query, const ChunkTable& chunks, std::size_t top_n)
{
    trace_start(query, chunks, chunks.embedded_count() > 0 && chunks.has_query_vector());

    const std::vector<ScoredChunk> scored = score_candidates(query, chunks);
    // Sorts a copy, because the later steps still find scores by chunk index in the unsorted one.
    std::vector<ScoredChunk> sorted = scored;
    sort_scored_chunks(sorted);
    trace_ranking(sorted, chunks);

    const std::set<std::size_t> primaries = selected_indices_in_order(sorted, top_n);
    const std::set<std::size_t> selected = with_neighbours(primaries, chunks.size());
    trace_selection(selected, primaries, scored, chunks);

    std::vector<ChunkExcerpt> excerpts = build_context_blocks(chunks, selected, primaries, scored);
    trace_excerpts(excerpts);
    return excerpts;
}

} // namespace tolvane::retrieval
