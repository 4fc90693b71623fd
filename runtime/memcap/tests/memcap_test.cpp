// The slot table is process-wide and made once, so every case runs in a
// child process of its own and reports its first failed check back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "vorn/memcap.h"
#include "vorn/plat/testing.hpp"

namespace {

namespace vt = vorn::plat::testing;

// Runs fn in a fresh child; fn answers an empty text or what went wrong.
std::string in_child(const std::function<std::string()>& fn) {
  int fds[2];
  // The pipe carries the failure text, because an exit status alone has no room for it.
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(fds[0]);
    const std::string err = fn();
    const ssize_t w = write(fds[1], err.data(), err.size());
    (void)w;
    // _exit skips the exit handlers and buffered output copied from the parent, which would
    // otherwise run or be printed a second time.
    _exit(err.empty() ? 0 : 1);
  }
  // The parent gives up its own write end, or read would never see the end of the data and the
  // loop would hang.
  close(fds[1]);
  std::string err;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) err.append(buf, std::size_t(n));
  close(fds[0]);
  int status = 0;
  // The child is reaped only after the pipe is drained, so a long message cannot leave it blocked
  // in write while the parent waits.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "child died: " + std::to_string(status) + " " + err;
  // A failing exit status without text still counts as a failure, since an empty result means
  // success to the caller.
  if (WEXITSTATUS(status) != 0 && err.empty()) return "child failed";
  return err;
}

// Returns from the enclosing function, so it fits only bodies that return std::string. Buffers
// still held at that point go away with the child.
#define CHECK(cond)                                                                   \
  do {                                                                                \
    if (!(cond)) return std::string("line ") + std::to_string(__LINE__) + ": " #cond; \
  } while (0)

struct Case {
  const char* name;
  std::function<std::string()> body;
};

// The parent never calls the library, so each forked body starts with no table and the default
// maximum.
TEST(Memcap, EdgeCases) {
  const Case cases[] = {
      {"second fill of a variable allocates nothing, even larger",
       [] {
         void* a = nullptr;
         CHECK(MEMCAP_alocou(&a, 10) == 1);
         void* const first = a;
         vt::fail_allocation(0);
         // The variable is not null, so the call answers 1 before it reaches the table or the
         // allocator; the new size is not looked at.
         CHECK(MEMCAP_alocou(&a, 100000) == 1);
         CHECK(vt::allocation_count() == 0);
         CHECK(a == first);
         MEMCAP_libera(&a);
         CHECK(a == nullptr);
         return std::string();
       }},
      {"a maximum of 2 holds two live variables",
       [] {
         *MEMCAP_aponta_maximo() = 2;
         void *a = nullptr, *b = nullptr, *c = nullptr;
         CHECK(MEMCAP_alocou(&a, 8) == 1);
         CHECK(MEMCAP_alocou(&b, 8) == 1);
         // Both entries hold live variables, so entrada_livre gives -1 and the call fails before c
         // is written.
         CHECK(MEMCAP_alocou(&c, 8) == 0);
         CHECK(c == nullptr);
         MEMCAP_libera(&a);
         CHECK(a == nullptr);
         // Freeing a emptied its entry, and c takes it over.
         CHECK(MEMCAP_alocou(&c, 8) == 1);
         CHECK(c != nullptr);
         MEMCAP_libera(&b);
         MEMCAP_libera(&c);
         return std::string();
       }},
      {"a variable cleared by its owner frees its entry",
       [] {
         *MEMCAP_aponta_maximo() = 2;
         void *a = nullptr, *b = nullptr, *c = nullptr;
         CHECK(MEMCAP_alocou(&a, 8) == 1);
         CHECK(MEMCAP_alocou(&b, 8) == 1);
         void* owned = b;
         b = nullptr;  // the owner takes the buffer over
         // The second entry still records &b, but b is null now, so the last search of
         // entrada_livre hands that entry to c.
         CHECK(MEMCAP_alocou(&c, 8) == 1);
         std::free(owned);
         void* d = nullptr;
         // The entries now record &a and &c, both live, which leaves none for d.
         CHECK(MEMCAP_alocou(&d, 8) == 0);
         MEMCAP_libera(&a);
         MEMCAP_libera(&c);
         return std::string();
       }},
      {"a variable cleared and filled again keeps one entry",
       [] {
         *MEMCAP_aponta_maximo() = 2;
         void *a = nullptr, *b = nullptr;
         // Each refill must find the entry that already records &a. Otherwise the second round
         // would record it in the other slot too, and b would find no room after the loop.
         for (int i = 0; i < 5; ++i) {
           CHECK(MEMCAP_alocou(&a, 8) == 1);
           std::free(a);
           a = nullptr;
         }
         CHECK(MEMCAP_alocou(&a, 8) == 1);
         CHECK(MEMCAP_alocou(&b, 8) == 1);
         MEMCAP_libera(&a);
         MEMCAP_libera(&b);
         return std::string();
       }},
      {"setting the maximum after the first allocation changes nothing",
       [] {
         *MEMCAP_aponta_maximo() = 2;
         void *a = nullptr, *b = nullptr, *c = nullptr;
         // The table gets its 2 slots here; the later 100 changes only the number, not the table.
         CHECK(MEMCAP_alocou(&a, 8) == 1);
         *MEMCAP_aponta_maximo() = 100;
         CHECK(MEMCAP_alocou(&b, 8) == 1);
         CHECK(MEMCAP_alocou(&c, 8) == 0);
         MEMCAP_libera(&a);
         MEMCAP_libera(&b);
         return std::string();
       }},
      {"freeing a variable the library never filled",
       [] {
         void* a = nullptr;
         CHECK(MEMCAP_alocou(&a, 8) == 1);
         void* foreign = std::malloc(32);
         // No entry matches this variable, yet its buffer is released and the variable cleared all
         // the same.
         MEMCAP_libera(&foreign);
         CHECK(foreign == nullptr);
         void* none = nullptr;
         MEMCAP_libera(&none);
         CHECK(none == nullptr);
         MEMCAP_libera(nullptr);
         MEMCAP_libera(&a);
         return std::string();
       }},
      {"a null variable address",
       [] {
         // Still the default, although earlier cases assigned 2: those writes stayed in their own
         // children.
         CHECK(*MEMCAP_aponta_maximo() == 200);
         CHECK(MEMCAP_alocou(nullptr, 8) == 0);
         return std::string();
       }},
      {"the buffer has 16 bytes more than asked",
       [] {
         void* a = nullptr;
         // A request for 0 bytes still gives 16 usable ones, and 100 gives 116; the fills write
         // right up to those ends.
         CHECK(MEMCAP_alocou(&a, 0) == 1);
         std::memset(a, 0x55, 16);
         MEMCAP_libera(&a);
         CHECK(MEMCAP_alocou(&a, 100) == 1);
         std::memset(a, 0x55, 116);
         MEMCAP_libera(&a);
         return std::string();
       }},
      {"a failed buffer allocation leaves the variable null and takes no entry",
       [] {
         *MEMCAP_aponta_maximo() = 1;
         void *a = nullptr, *b = nullptr;
         CHECK(MEMCAP_alocou(&a, 8) == 1);  // makes the table
         MEMCAP_libera(&a);
         {
           // The table exists already, so the first allocation to fail is the buffer's. The entry
           // is recorded only after that allocation succeeds.
           vt::FailAllocation fail(1);
           CHECK(MEMCAP_alocou(&a, 8) == 0);
           CHECK(a == nullptr);
         }
         CHECK(MEMCAP_alocou(&b, 8) == 1);  // the only entry is still free
         MEMCAP_libera(&b);
         return std::string();
       }},
      {"a failed table allocation is retried at the next call",
       [] {
         void* a = nullptr;
         {
           // No table exists yet, so the failure hits the table itself; its pointer stays null and
           // the next call starts over.
           vt::FailAllocation fail(1);
           CHECK(MEMCAP_alocou(&a, 8) == 0);
           CHECK(a == nullptr);
         }
         CHECK(MEMCAP_alocou(&a, 8) == 1);
         MEMCAP_libera(&a);
         return std::string();
       }},
      {"a maximum of 0 gives 0 and the table is tried again",
       [] {
         *MEMCAP_aponta_maximo() = 0;
         void *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
         // A maximum of 0 or less makes no table, so each later call reads the number again until
         // 3 is accepted.
         CHECK(MEMCAP_alocou(&a, 8) == 0);
         *MEMCAP_aponta_maximo() = -5;
         CHECK(MEMCAP_alocou(&a, 8) == 0);
         *MEMCAP_aponta_maximo() = 3;
         CHECK(MEMCAP_alocou(&a, 8) == 1);
         CHECK(MEMCAP_alocou(&b, 8) == 1);
         CHECK(MEMCAP_alocou(&c, 8) == 1);
         CHECK(MEMCAP_alocou(&d, 8) == 0);
         MEMCAP_libera(&a);
         MEMCAP_libera(&b);
         MEMCAP_libera(&c);
         return std::string();
       }},
  };
  for (const auto& c : cases) EXPECT_EQ(in_child(c.body), "") << c.name;
}

}  // namespace
