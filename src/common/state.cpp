/*
 * Allocates ProgramState and RecordingState in whole 2 MB units aligned to 2 MB, advising the
 * kernel to back them with huge pages where MADV_HUGEPAGE exists; each is released with std::free,
 * matching aligned_alloc.
 */
#include "common/state.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace atmap {

namespace {
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

void* on_huge_pages(std::size_t size) {
    // aligned_alloc needs a size that is a multiple of the alignment: a 15 MB state rounds up to
    // 16 MB, eight units.
    const std::size_t rounded = (size + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* const p = std::aligned_alloc(HUGE_PAGE, rounded);
    if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, rounded, MADV_HUGEPAGE);  // advice only: where refused, the state is just slower to touch
#endif
    return p;
}
}  // namespace

void* ProgramState::operator new(std::size_t size) { return on_huge_pages(size); }
void ProgramState::operator delete(void* p) noexcept { std::free(p); }
void* RecordingState::operator new(std::size_t size) { return on_huge_pages(size); }
void RecordingState::operator delete(void* p) noexcept { std::free(p); }

}  // namespace atmap
