// The numerical filters' working memory: large blocks kept for reuse (NumericKernels.h).
#include "NumericKernels.h"

#include <map>
#include <mutex>
#include <new>

#include <sys/mman.h>

namespace PipelineStandIn::detail::numeric {

namespace workblocks {

constexpr size_t kKeptFrom = size_t{1} << 20;
constexpr size_t kHugeFrom = size_t{4} << 20;
constexpr size_t kHugePage = size_t{2} << 20;
// Freed blocks kept, at most (bytes).
constexpr size_t kKeptBytes = size_t{192} << 20;

std::align_val_t AlignmentFor(size_t bytes)
{
    return std::align_val_t(bytes >= kHugeFrom ? kHugePage : 64);
}

struct KeptBlocks {
    std::mutex mutex;
    std::multimap<size_t, void*> blocks;
    size_t bytes = 0;
};

// Shared by every thread: a filter made for one run starts with the blocks the filters of the
// run before gave back. Never destroyed (filter threads may still compute while the process
// exits); what it holds stays reachable.
KeptBlocks& Kept()
{
    static auto* kept = new KeptBlocks;
    return *kept;
}

} // namespace workblocks

void* TakeWorkBlock(size_t bytes)
{
    if (bytes < workblocks::kKeptFrom)
        return ::operator new(bytes, std::align_val_t(64));
    {
        workblocks::KeptBlocks& kept = workblocks::Kept();
        std::lock_guard lock(kept.mutex);
        if (const auto it = kept.blocks.find(bytes); it != kept.blocks.end()) {
            void* block = it->second;
            kept.blocks.erase(it);
            kept.bytes -= bytes;
            return block;
        }
    }
    void* block = ::operator new(bytes, workblocks::AlignmentFor(bytes));
    if (bytes >= workblocks::kHugeFrom)
        madvise(block, bytes, MADV_HUGEPAGE);   // advice only
    return block;
}

void GiveWorkBlock(void* block, size_t bytes)
{
    if (!block)
        return;
    if (bytes >= workblocks::kKeptFrom) {
        workblocks::KeptBlocks& kept = workblocks::Kept();
        std::lock_guard lock(kept.mutex);
        if (kept.bytes + bytes <= workblocks::kKeptBytes) {
            kept.blocks.emplace(bytes, block);
            kept.bytes += bytes;
            return;
        }
    }
    ::operator delete(block, workblocks::AlignmentFor(bytes));
}

} // namespace PipelineStandIn::detail::numeric
