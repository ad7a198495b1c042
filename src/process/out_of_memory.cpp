// SPDX-License-Identifier: Zlib
// Replaces the global allocation functions: when memory runs out the
// program writes one short note naming the size it asked for and aborts at
// once, releasing nothing. No exception, so no owner runs.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "diagnostic/standard_error.hpp"
#include "signals/crash.hpp"

// These are the allocation functions themselves: malloc and free are what
// they are built on.
// NOLINTBEGIN(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
namespace {

[[noreturn]] void out_of_memory(std::size_t size) {
    // No allocation here: the note is formatted on the stack.
    std::array<char, 80> note{};
    const int length = std::snprintf(note.data(), note.size(),
                                     "parade: out of memory, could not get %zu bytes", size);
    if (length > 0) parade::write_to_standard_error({note.data(), static_cast<std::size_t>(length)});
    // The note is all: the abort is the program's own, not a crash to
    // report.
    parade::step_aside_for_abort();
    std::abort();
}

#ifdef PARADE_COUNT_ALLOCATIONS
// Test builds only: how many allocations the process has made; and, once
// refused, any allocation ends the process with status 3 and a line, so
// that a test sees code that must allocate nothing (a signal handler) do so.
long long allocations = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): the count itself
volatile bool refused = false;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): the test's switch

void count_allocation() {
    ++allocations;
    if (refused) {
        parade::write_to_standard_error("allocated where nothing may be\n");
        std::_Exit(3);
    }
}
#endif

void* allocate(std::size_t size) {
#ifdef PARADE_COUNT_ALLOCATIONS
    count_allocation();
#endif
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) out_of_memory(size);
    return p;
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
#ifdef PARADE_COUNT_ALLOCATIONS
    count_allocation();
#endif
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = size == 0 ? align : (size + align - 1) / align * align;
    if (rounded < size) out_of_memory(size);
    void* p = std::aligned_alloc(align, rounded);
    if (p == nullptr) out_of_memory(size);
    return p;
}

}  // namespace

#ifdef PARADE_COUNT_ALLOCATIONS
long long parade_allocation_count() { return allocations; }
void parade_refuse_allocations() { refused = true; }
#endif

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t& /*unused*/) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t& /*unused*/) noexcept {
    return allocate_aligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t& /*unused*/) noexcept {
    return allocate_aligned(size, a);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*unused*/) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t /*unused*/) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t /*unused*/) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t /*unused*/) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*unused*/, std::align_val_t /*unused*/) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t /*unused*/, std::align_val_t /*unused*/) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t& /*unused*/) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t& /*unused*/) noexcept { std::free(p); }
// NOLINTEND(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
