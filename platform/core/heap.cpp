#include "platform/core/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace platform {

namespace {

// What a single fill of a long letter uses at most, with room to spare; beyond it the heap
// grows as usual.
constexpr std::size_t kAhead = 32u << 20;
constexpr std::uintptr_t kLargePage = 2u << 20;

}  // namespace

void PrepareHeapForLetters() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    // The heap grows by kAhead whenever it must grow, and gives back only what is far beyond
    // it; blocks up to 4 MB (a template's largest parts) come from the heap rather than from
    // mappings of their own, which are faulted in afresh each time.
    mallopt(M_TOP_PAD, static_cast<int>(kAhead));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kAhead));
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // One block more than the heap has left makes it grow now, by the block and kAhead (held
    // through a volatile, or the compiler drops the pair).
    void* volatile grow = std::malloc(1u << 20);
    std::free(grow);
    const struct mallinfo2 info = mallinfo2();
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (end == static_cast<std::uintptr_t>(-1) || info.arena == 0 || info.arena > end) return;
    const std::uintptr_t from = (end - info.arena + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t to = end & ~(kLargePage - 1);
    // Where the system has large pages on request; elsewhere this changes nothing.
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace platform
