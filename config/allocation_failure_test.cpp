/*
 * Checks the replaced global allocation operators by asking each of them for more than PTRDIFF_MAX
 * bytes, a size malloc refuses at once. The four throwing forms must end the process with the size
 * message on standard error, and the four nothrow forms must return null. Zero-size and
 * over-aligned requests must still succeed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace {

// More than any allocator hands out: malloc refuses it at once. Read from a
// volatile so that the compiler does not see the size.
volatile std::size_t huge_size = static_cast<std::size_t>(PTRDIFF_MAX) + 1;
// The volatile is read once, during static initialization; the message the death tests expect is
// built from this same value, so the size in the text always matches the size requested.
const std::size_t kHuge = huge_size;

// Storing each result into a volatile pointer keeps the calls from being dropped as unused.
void* volatile sink;

TEST(AllocationFailureDeathTest, ExhaustedAllocatorEndsTheProgramAtOnce) {
  // The "threadsafe" style runs each death check in a freshly started copy of the test binary
  // instead of relying on a plain fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string line = "memory allocation of " + std::to_string(kHuge) + " bytes failed";
  EXPECT_DEATH(sink = ::operator new(kHuge), line);
  EXPECT_DEATH(sink = ::operator new[](kHuge), line);
  EXPECT_DEATH(sink = ::operator new(kHuge, std::align_val_t{64}), line);
  EXPECT_DEATH(sink = ::operator new[](kHuge, std::align_val_t{64}), line);
}

TEST(AllocationFailureTest, NothrowFormsAnswerNull) {
  EXPECT_EQ(::operator new(kHuge, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](kHuge, std::nothrow), nullptr);
  EXPECT_EQ(::operator new(kHuge, std::align_val_t{64}, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](kHuge, std::align_val_t{64}, std::nothrow), nullptr);
}

TEST(AllocationFailureTest, OrdinaryAllocationsWork) {
  void* zero = ::operator new(0);
  EXPECT_NE(zero, nullptr);
  ::operator delete(zero);
  void* aligned = ::operator new(100, std::align_val_t{256});
  // A 100-byte block at 256-byte alignment must have an address that is a multiple of 256, and it
  // is released with the aligned delete form that matches it.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 256, 0u);
  ::operator delete(aligned, std::align_val_t{256});
  auto owned = std::make_unique<std::string>(1000, 'x');
  EXPECT_EQ(owned->size(), 1000u);
}

}  // namespace
