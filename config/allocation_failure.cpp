// An exhausted allocator ends the program at once: "memory allocation of N
// bytes failed" on standard error, then abort. The nothrow forms answer
// nullptr instead, as they promise. Linked into the executable and its tests.
#include <cstdio>
#include <cstdlib>
#include <new>

#include <unistd.h>

namespace {

// Works without the heap, which has just failed: the line is formatted into an 80-byte stack
// buffer and written with write(2). The fixed text is 35 bytes and a size has at most 20 digits,
// so the longest line, 55 bytes, fits.
[[noreturn]] void allocation_failed(std::size_t size) {
  // No allocation here: format into a stack buffer and write(2) it.
  char line[80];
  int n = std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n", size);
  if (n > 0) {
    // The result of write is discarded: a failed or short write changes nothing, because abort
    // follows either way.
    ssize_t written = ::write(STDERR_FILENO, line, static_cast<std::size_t>(n));
    (void)written;
  }
  // abort is used instead of throwing std::bad_alloc, so no stack unwinding takes place and no
  // handler gets to run.
  std::abort();
}

// A zero-byte request becomes one byte. malloc(0) may return null, and operator new must return a
// non-null pointer on success.
void* allocate(std::size_t size) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_aligned(std::size_t size, std::align_val_t align) noexcept {
  auto a = static_cast<std::size_t>(align);
  // posix_memalign needs an alignment that is a power of two and a multiple of sizeof(void*).
  // Smaller alignments are raised, so a request for 4 on a 64-bit platform becomes 8.
  if (a < sizeof(void*)) a = sizeof(void*);
  void* p = nullptr;
  // Any nonzero result, out of memory included, becomes nullptr. The throwing forms then report
  // the size and abort.
  if (posix_memalign(&p, a, size == 0 ? 1 : size) != 0) return nullptr;
  return p;
}

}  // namespace

// The throwing forms never return null: they either return the block or end the program, reporting
// the size asked for.
void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  allocation_failed(size);
}
void* operator new[](std::size_t size) {
  if (void* p = allocate(size)) return p;
  allocation_failed(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* p = allocate_aligned(size, align)) return p;
  allocation_failed(size);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  if (void* p = allocate_aligned(size, align)) return p;
  allocation_failed(size);
}
// The nothrow forms pass the helper's result straight through, so a failed request returns null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, align);
}

// Every form frees with std::free. That fits because every form of new allocates with malloc or
// posix_memalign, whose blocks free accepts. The size and alignment arguments are ignored.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
