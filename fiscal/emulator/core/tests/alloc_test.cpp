// Printing a document allocates nothing: every line is built in a fixed
// buffer. Counted here by replacing operator new for this program alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "fixture.hpp"
#include "vorn/plat/testing.hpp"

namespace {
std::atomic<long> g_news{0};
}

// Every form below allocates with malloc, so freeing with free matches.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

class NoAllocation : public CoreTest {};

TEST_F(NoAllocation, HundredLineDocument) {
  rec::script().columns = 48;
  fpemu::image.state = 4;
  put_text(fpemu::image.header_lines[0], "LOJA EXEMPLO");
  put_text(fpemu::image.owner_lines[0], "!CNPJ");
  const char name[21] = "PRODUTO DE TESTE    ";
  const uint8_t amount[8] = {0, 0, 0, 0, 0, 0x01, 0x23, 0x45};
  const fpemu::Field fields[] = {{fpemu::FieldKind::kDigits, 19, fpemu::image.coo},
                                 {fpemu::FieldKind::kText, 20, name},
                                 {fpemu::FieldKind::kAmount, 24, amount}};
  vorn::plat::testing::fail_allocation(0);
  // The title reads the identification settings once per document (the
  // file and path calls allocate); the lines themselves allocate nothing.
  const long start = g_news.load();
  fpemu::print_title("COMPROVANTE N\xC3O FISCAL");
  const long title_news = g_news.load() - start;
  const long before = g_news.load();
  for (int i = 0; i < 91; ++i) fpemu::print_template("@ @ @\r", fields, 3);
  fpemu::print_rule();
  fpemu::print_short_rule();
  fpemu::print_template("!TOTAL@\r", fields + 2, 1);
  fpemu::print_closing_lines();
  fpemu::print_header_line();
  for (int i = 0; i < 10; ++i) fpemu::print_document_line("linha de relat\xF3rio");
  EXPECT_EQ(g_news.load() - before, 0);
  EXPECT_LE(title_news, 8);
  EXPECT_EQ(vorn::plat::testing::allocation_count(), 0);
  EXPECT_EQ(static_cast<int>(rec::calls().size()), 111);
}

}  // namespace
