#include "platform/large_block.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace tolvane::platform {
namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{ 2 } << 20;

} // namespace

LargeBlock::LargeBlock(std::size_t bytes)
{
    const std::size_t size = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    // Mapped one huge page larger than asked, then trimmed to a huge-page boundary on both sides:
    // only an aligned range can be backed by huge pages.
    const std::size_t mapped_size = size + HUGE_PAGE;
    void* mapped = ::mmap(nullptr, mapped_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    if (const std::size_t tail = start + mapped_size - (aligned + size); tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    m_data = reinterpret_cast<std::byte*>(aligned);
    m_size = size;
    // Only advice: where huge pages are off the block is backed by ordinary pages.
    (void)::madvise(m_data, m_size, MADV_HUGEPAGE);
}

LargeBlock::LargeBlock(LargeBlock&& other) noexcept
    : m_data(other.m_data)
    , m_size(other.m_size)
{
    other.m_data = nullptr;
    other.m_size = 0;
}

LargeBlock::~LargeBlock()
{
    if (m_data != nullptr)
        ::munmap(m_data, m_size);
}

} // namespace tolvane::platform
