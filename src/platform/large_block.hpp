#pragma once

#include <cstddef>

namespace tolvane::platform {

// A block of memory for large, short-lived working sets, mapped directly from the system and asked to
// be backed by huge pages, so that filling megabytes takes a few page faults instead of thousands.
// Its contents start undefined (zero in practice). Move-only; unmapped on destruction.
class LargeBlock {
public:
    // The size is rounded up to whole huge pages (2 MiB); an empty block when the mapping fails.
    explicit LargeBlock(std::size_t bytes);
    LargeBlock(LargeBlock&& other) noexcept;
    LargeBlock& operator=(LargeBlock&&) = delete;
    LargeBlock(const LargeBlock&) = delete;
    ~LargeBlock();

    std::byte* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    std::byte* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace tolvane::platform
