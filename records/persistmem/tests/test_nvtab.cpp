// NVTAB tables: arrays allocated on demand, change marks and the changed
// range, saving marked records into a record table and loading it back.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/memcap.h"
#include "vorn/persistmem.h"
#include "vorn/plat/testing.hpp"
#include "vorn/rectable.h"
#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::read_file;
using vorn::testing::write_file;

constexpr uint32_t kSize = 8;
constexpr int kTable = 300;

class Nvtab : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    std::memset(&ctx_, 0, sizeof ctx_);
    std::memcpy(ctx_.prefixo, "TBA", 4);
    std::memcpy(ctx_.sufixo, ".1VN", 5);
    ctx_.flags = RECTABLE_SEM_DIRETO;
    ctx_.configuracao_lida = 1;
    std::memset(&d_, 0, sizeof d_);
    d_.quantidade = 12;
    d_.tamanho = kSize;
    d_.tabela = kTable;
  }
  void TearDown() override {
    RECTABLE_c_encerra(&ctx_);
    MEMCAP_libera(reinterpret_cast<void**>(&d_.marcas));
    MEMCAP_libera(reinterpret_cast<void**>(&d_.registros));
    TempWorkDir::TearDown();
  }
  void fill(uint32_t i, char c) { std::memset(NVTAB_aponta(&d_, i), c, kSize); }
  std::string table_file() { return read_file(path("TBA300.1VN")); }
  std::string rec(int i) { return table_file().substr(static_cast<std::size_t>(i) * kSize, kSize); }

  RECTABLE_CTX ctx_;
  NVTAB d_;
};

TEST_F(Nvtab, ArraysAreAllocatedZeroedOnFirstNeed) {
  EXPECT_EQ(d_.marcas, nullptr);
  uint8_t* marks = NVTAB_ptr_flags(&d_);
  ASSERT_NE(marks, nullptr);
  EXPECT_EQ(marks, d_.marcas);
  EXPECT_EQ(std::vector<uint8_t>(marks, marks + 12), std::vector<uint8_t>(12, 0));
  auto* r = static_cast<uint8_t*>(NVTAB_aponta(&d_, 11));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r, d_.registros + 11 * kSize);
  EXPECT_EQ(std::vector<uint8_t>(d_.registros, d_.registros + 12 * kSize),
            std::vector<uint8_t>(12 * kSize, 0));
  EXPECT_EQ(NVTAB_controle_ok(&d_), 1);
  // The index is checked against the count.
  EXPECT_EQ(NVTAB_aponta(&d_, 12), nullptr);
  EXPECT_EQ(NVTAB_aponta(&d_, 0xFFFFFFFFu), nullptr);

  NVTAB empty{};
  EXPECT_EQ(NVTAB_ptr_flags(&empty), nullptr);
  EXPECT_EQ(NVTAB_controle_ok(&empty), 0);
  EXPECT_EQ(NVTAB_ptr_flags(nullptr), nullptr);
  EXPECT_EQ(NVTAB_aponta(nullptr, 0), nullptr);
  EXPECT_EQ(NVTAB_controle_ok(nullptr), 0);
  EXPECT_EQ(NVTAB_grava(nullptr, &ctx_, 0, nullptr), 0);
  EXPECT_EQ(NVTAB_le(nullptr, &ctx_), 0);
  EXPECT_EQ(NVTAB_remove(nullptr, &ctx_), 0);
  NVTAB_marca_alter(nullptr, 0);

  // Caller arrays are used as they are.
  uint8_t my_marks[4] = {};
  uint8_t my_records[4 * kSize] = {};
  NVTAB own{};
  own.quantidade = 4;
  own.tamanho = kSize;
  EXPECT_EQ(NVTAB_salva_ponteiros(&own, my_marks, my_records), &own);
  EXPECT_EQ(NVTAB_ptr_flags(&own), my_marks);
  EXPECT_EQ(NVTAB_aponta(&own, 3), my_records + 3 * kSize);
}

// count x size beyond 32 bits would wrap into a small buffer: the arrays
// cannot be had, and nothing is read or written.
TEST_F(Nvtab, OverflowingProductMeansNoArrays) {
  NVTAB huge{};
  huge.quantidade = 0x10000;
  huge.tamanho = 0x10001;
  huge.tabela = kTable;
  EXPECT_EQ(NVTAB_aponta(&huge, 0), nullptr);
  EXPECT_EQ(NVTAB_controle_ok(&huge), 0);
  EXPECT_EQ(huge.registros, nullptr);
  EXPECT_EQ(NVTAB_grava(&huge, &ctx_, NVTAB_TODOS | NVTAB_SEM_MARCA, nullptr), 0);
  EXPECT_EQ(NVTAB_le(&huge, &ctx_), 0);
  EXPECT_FALSE(vorn::testing::file_exists(path("TBA300.1VN")));
  MEMCAP_libera(reinterpret_cast<void**>(&huge.marcas));

  // Refused memory: the same.
  NVTAB small{};
  small.quantidade = 4;
  small.tamanho = 4;
  {
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(NVTAB_controle_ok(&small), 0);
  }
  EXPECT_EQ(NVTAB_controle_ok(&small), 1);
  MEMCAP_libera(reinterpret_cast<void**>(&small.marcas));
  MEMCAP_libera(reinterpret_cast<void**>(&small.registros));
}

TEST_F(Nvtab, SavingWritesTheMarkedRecordsOfTheRange) {
  // The table on disk holds 12 records of 'e'.
  ASSERT_TRUE(write_file(path("TBA300.1VN"), std::string(12 * kSize, 'e')));
  for (uint32_t i = 0; i < 12; ++i) fill(i, static_cast<char>('A' + i));
  // Marks count only once the mark array exists.
  NVTAB_marca_alter(&d_, 3);
  EXPECT_EQ(d_.marcas, nullptr);
  ASSERT_EQ(NVTAB_controle_ok(&d_), 1);
  NVTAB_marca_alter(&d_, 3);
  NVTAB_marca_alter(&d_, 9);
  NVTAB_marca_alter(&d_, 12);  // beyond the count: ignored
  EXPECT_EQ(d_.marcas[3], 1);
  EXPECT_EQ(d_.maior, 9u);
  int32_t written = 0;
  EXPECT_EQ(NVTAB_grava(&d_, &ctx_, 0, &written), 0);
  EXPECT_EQ(written, 1);
  std::string want(12 * kSize, 'e');
  want.replace(3 * kSize, kSize, std::string(kSize, 'D'));
  want.replace(9 * kSize, kSize, std::string(kSize, 'J'));
  EXPECT_EQ(table_file(), want);
  EXPECT_EQ(d_.marcas[3], 0);
  EXPECT_EQ(d_.marcas[9], 0);
  EXPECT_EQ(d_.menor, 12u);  // empty range
  EXPECT_EQ(d_.maior, 0u);
  // Nothing marked, nothing written.
  written = 0;
  EXPECT_EQ(NVTAB_grava(&d_, &ctx_, 0, &written), 0);
  EXPECT_EQ(written, 0);

  // Flag bit 0: the whole table, still only the marked records.
  NVTAB_marca_alter(&d_, 0);
  NVTAB_marca_alter(&d_, 11);
  d_.menor = 5;  // a range that would leave them out
  d_.maior = 6;
  EXPECT_EQ(NVTAB_grava(&d_, &ctx_, NVTAB_TODOS, nullptr), 0);
  EXPECT_EQ(rec(0), std::string(kSize, 'A'));
  EXPECT_EQ(rec(11), std::string(kSize, 'L'));
  EXPECT_EQ(rec(5), std::string(kSize, 'e'));

  // Flag bit 1: every record of the range, marked or not.
  NVTAB_marca_alter(&d_, 5);
  NVTAB_marca_alter(&d_, 7);
  EXPECT_EQ(NVTAB_grava(&d_, &ctx_, NVTAB_SEM_MARCA, nullptr), 0);
  EXPECT_EQ(rec(5), std::string(kSize, 'F'));
  EXPECT_EQ(rec(6), std::string(kSize, 'G'));
  EXPECT_EQ(rec(7), std::string(kSize, 'H'));
  EXPECT_EQ(rec(8), std::string(kSize, 'e'));
  // Both bits: everything.
  EXPECT_EQ(NVTAB_grava(&d_, &ctx_, NVTAB_TODOS | NVTAB_SEM_MARCA, nullptr), 0);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(rec(i), std::string(kSize, static_cast<char>('A' + i))) << i;
}

TEST_F(Nvtab, FailedWritesKeepTheirMarksAndTheRange) {
  ASSERT_EQ(NVTAB_controle_ok(&d_), 1);
  NVTAB_marca_alter(&d_, 2);
  NVTAB_marca_alter(&d_, 4);
  ctx_.diretorio = "nosuch/";
  int32_t written = 0;
  EXPECT_EQ(NVTAB_grava(&d_, &ctx_, 0, &written), 2);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(d_.marcas[2], 1);
  EXPECT_EQ(d_.marcas[4], 1);
  EXPECT_EQ(d_.menor, 0u);
  EXPECT_EQ(d_.maior, 4u);
  RECTABLE_c_encerra(&ctx_);
  ctx_.diretorio = nullptr;
  EXPECT_EQ(NVTAB_grava(&d_, &ctx_, 0, &written), 0);
  EXPECT_EQ(written, 1);
  EXPECT_EQ(table_file().size(), 5 * kSize);
  // A null context fails every write the same way.
  NVTAB_marca_alter(&d_, 1);
  EXPECT_EQ(NVTAB_grava(&d_, nullptr, 0, nullptr), 2);
  EXPECT_EQ(d_.marcas[1], 1);
}

TEST_F(Nvtab, LoadingMarksWhatCouldNotBeRead) {
  // Five records on disk: the other seven are zeroed and marked.
  std::string disk;
  for (int i = 0; i < 5; ++i) disk += std::string(kSize, static_cast<char>('a' + i));
  ASSERT_TRUE(write_file(path("TBA300.1VN"), disk));
  for (uint32_t i = 0; i < 12; ++i) fill(i, 'z');
  EXPECT_EQ(NVTAB_le(&d_, &ctx_), 3);
  for (uint32_t i = 0; i < 12; ++i) {
    const auto* r = static_cast<const char*>(NVTAB_aponta(&d_, i));
    EXPECT_EQ(std::string(r, kSize),
              i < 5 ? std::string(kSize, static_cast<char>('a' + i)) : std::string(kSize, '\0'))
        << i;
    EXPECT_EQ(d_.marcas[i], i < 5 ? 0 : 1) << i;
  }
  EXPECT_EQ(d_.maior, 11u);
  // The next save writes the missing records; then the table loads whole.
  EXPECT_EQ(NVTAB_grava(&d_, &ctx_, 0, nullptr), 0);
  EXPECT_EQ(table_file().size(), 12 * kSize);
  EXPECT_EQ(NVTAB_le(&d_, &ctx_), 0);
  EXPECT_EQ(d_.menor, 12u);
  EXPECT_EQ(d_.maior, 0u);

  // Removing empties the table file and reads it back: all zero and marked.
  fill(0, 'q');
  EXPECT_EQ(NVTAB_remove(&d_, &ctx_), 3);
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(d_.marcas[i], 1);
  EXPECT_EQ(std::string(static_cast<const char*>(NVTAB_aponta(&d_, 0)), kSize),
            std::string(kSize, '\0'));
  EXPECT_EQ(table_file(), "");
}

// The same through the direct-access cache, as the fiscal drivers' tables
// below 200 are.
TEST_F(Nvtab, DirectCacheTablesSaveAndLoad) {
  ctx_.flags = 0;
  d_.tabela = 7;
  for (uint32_t i = 0; i < 12; ++i) fill(i, static_cast<char>('0' + i));
  EXPECT_EQ(NVTAB_grava(&d_, &ctx_, NVTAB_TODOS | NVTAB_SEM_MARCA, nullptr), 0);
  EXPECT_EQ(read_file(path("TBA007.1VN")).size(), 12 * kSize);
  for (uint32_t i = 0; i < 12; ++i) fill(i, 'x');
  EXPECT_EQ(NVTAB_le(&d_, &ctx_), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(NVTAB_aponta(&d_, 11)), kSize),
            std::string(kSize, ';'));
}

}  // namespace
