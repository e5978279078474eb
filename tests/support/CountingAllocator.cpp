/*
 * Replaces the array forms of new and delete with versions that put a small header before each
 * block and keep totals of count, live bytes and peak. Start zeroes the totals and switches
 * counting on, and Stop switches it off but leaves them to be read.
 */
#include "CountingAllocator.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace counting {
namespace {

// Every array block carries its size in front, counted or not, so that any
// block can be released whenever it was made.
constexpr std::size_t kHeader = alignof(std::max_align_t);

bool active = false;
int failAfter = -1;
int allocations = 0;
std::size_t live = 0;
std::size_t peak = 0;

void* Allocate(std::size_t size) {
    // With failAfter 2 the first two allocations succeed and the third fails; a failure is not
    // counted, so later ones fail as well until Stop or another Start.
    if (active && failAfter >= 0 && allocations >= failAfter) {
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) {
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    // The byte after the size remembers whether the block was counted, because counting may have
    // been switched since by the time Release subtracts it.
    block[sizeof size] = active ? 1 : 0;
    unsigned char* user = block + kHeader;
    if (active) {
        ++allocations;
        live += size;
        peak = live > peak ? live : peak;
        std::memset(user, 0xA5, size);
    }
    return user;
}

void Release(void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    if (block[sizeof size] != 0) {
        live -= size;
    }
    std::free(block);
}

}  // namespace

void Start(int failing) {
    active = true;
    failAfter = failing;
    allocations = 0;
    live = 0;
    peak = 0;
}

void Stop() {
    active = false;
}
std::size_t PeakBytes() {
    return peak;
}
std::size_t LiveBytes() {
    return live;
}
int Allocations() {
    return allocations;
}

}  // namespace counting

void* operator new[](std::size_t size) {
    void* p = counting::Allocate(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counting::Allocate(size);
}

void operator delete[](void* p) noexcept {
    counting::Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counting::Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    counting::Release(p);
}
