// The C++ runtime of the static router build, which links musl's C library
// and no libstdc++ (the cross compiler's one is built for glibc). The build
// has no exceptions: where the library headers would throw, the program says
// why on standard error and aborts, which a cron run reports as a failure.
// Exports the throw helpers the headers call, the global allocation
// operators, and the std::string members the headers leave to the library.
// Only the router build links this file (CMake option VETREL_LEAN_RUNTIME).
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

// What a library must provide, and under which names, is fixed by the C++
// headers the program is compiled against: the members below are those that
// g++ 12's libstdc++ headers declare and leave to the library. Another
// release may call other helpers or keep other members extern, and the
// program would then fail to link or, worse, link against missing pieces.
#if !defined(__GNUC__) || defined(__clang__) || __GNUC__ != 12 || !defined(_GLIBCXX_RELEASE) || \
    _GLIBCXX_RELEASE != 12
#error "src/router/cxx_runtime.cc is written for g++ 12 and its libstdc++ 12 headers; compare what it defines with what the new headers declare, then change this check"
#endif

namespace {

[[noreturn]] void Fail(const char* what, const char* detail) {
  std::fprintf(stderr, "vetrel: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
  std::fflush(stderr);
  std::abort();
}

void* Allocate(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (p == nullptr) Fail("out of memory", nullptr);
  return p;
}

}  // namespace

namespace std {

void __throw_bad_alloc() { Fail("out of memory", nullptr); }
void __throw_bad_array_new_length() { Fail("bad array length", nullptr); }
void __throw_bad_function_call() { Fail("call of an empty function", nullptr); }
void __throw_bad_cast() { Fail("bad cast", nullptr); }
void __throw_logic_error(const char* s) { Fail("logic error", s); }
void __throw_length_error(const char* s) { Fail("length error", s); }
void __throw_out_of_range(const char* s) { Fail("out of range", s); }
void __throw_invalid_argument(const char* s) { Fail("invalid argument", s); }
void __throw_domain_error(const char* s) { Fail("domain error", s); }
void __throw_range_error(const char* s) { Fail("range error", s); }
void __throw_overflow_error(const char* s) { Fail("overflow", s); }
void __throw_underflow_error(const char* s) { Fail("underflow", s); }
void __throw_runtime_error(const char* s) { Fail("runtime error", s); }
// The text is a printf format whose arguments name the bad position; the
// format alone says which check failed.
void __throw_out_of_range_fmt(const char* s, ...) { Fail("out of range", s); }

// The members of std::string that the library would otherwise provide
// (its headers declare them extern), instantiated here without exceptions.
template class basic_string<char>;
template string operator+(const char*, const string&);
template string operator+(char, const string&);

// The tag the nothrow forms of new are called with (std::stable_sort's
// temporary buffer asks for memory that way).
extern const nothrow_t nothrow;
const nothrow_t nothrow{};

}  // namespace std

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

extern "C" [[noreturn]] void __cxa_pure_virtual() { Fail("pure virtual function called", nullptr); }
extern "C" [[noreturn]] void __cxa_deleted_virtual() { Fail("deleted virtual function called", nullptr); }

#if defined(__ARM_EABI__)
// The unwind tables of the library pieces (std::unordered_* among them),
// compiled with exceptions, name ARM's personality routines. Nothing unwinds
// in this build, so they are never called.
extern "C" [[noreturn]] void __aeabi_unwind_cpp_pr0() { Fail("unwinding", nullptr); }
extern "C" [[noreturn]] void __aeabi_unwind_cpp_pr1() { Fail("unwinding", nullptr); }
extern "C" [[noreturn]] void __aeabi_unwind_cpp_pr2() { Fail("unwinding", nullptr); }
#endif
