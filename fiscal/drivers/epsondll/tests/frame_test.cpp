// The frame: start keys, the version texts, the cells at load, the repeat
// register and the persistent block restored by the host.
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>

#include "fixture.hpp"
#include "vorn/persistmem.h"

using edtest::DriverCase;

namespace {

// Checks the state the driver keeps between calls: the settings changed by start arguments, the
// cells at load, the repeat register and the persistent block. The settings are compared as a
// whole, so a key that touches a second cell fails too. The block's tests write raw bytes at fixed
// offsets and read them back through the driver's accessors, which must bring any value into
// range. DriverCase resets the process state before each test; inside a test, each table row
// resets or zeroes what it uses first.
TEST_F(DriverCase, StartKeys) {
  using S = fped::Settings;
  struct Case {
    const char* argument;
    int answer;
    int32_t S::*cell;  // null: no cell changes
    int32_t value;
  };
  // Names match in either case, and an unknown name behind the prefix still answers 1 without
  // changing a cell. Numbers skip leading blanks and stop at the first character that does not
  // fit: "  42x" gives 42, "abc" gives 0 and 99999999999 is held at INT32_MAX. A sign is kept, as
  // -4 shows.
  const Case cases[] = {
      {"FPEPSON_ACERTA_RELOGIO", 1, &S::acerta_relogio, 1},
      {"FPEPSON_AUTENT_POR_CIMA", 1, &S::autent_por_cima, 1},
      {"FPEPSON_ATIVA_LOG", 1, &S::ativa_log, 1},
      {"FPEPSON_ATIVA_TRANSMISSAO_SEFAZ", 1, &S::ativa_transmissao_sefaz, 1},
      {"FPEPSON_CODPROD_SEM_ZEROS_ESQUERDA", 1, &S::codprod_sem_zeros, 1},
      {"FPEPSON_DESATIVA_CORTE_EM_DOCUMENTO", 1, &S::desativa_corte, 1},
      {"FPEPSON_GAVETA_FECHADA", 1, &S::gaveta_fechada, 1},
      {"FPEPSON_MAXIMO_DE_ITENS=1200", 1, &S::maximo_de_itens, 1200},
      {"FPEPSON_MULTIPLIC=3", 1, &S::multiplic, 3},
      {"FPEPSON_PAPEL=1", 1, &S::papel, 1},
      {"fpepson_papel=1", 1, &S::papel, 1},
      {"FPEPSON_REGITEM_1LINHA", 1, &S::regitem_1linha, 1},
      {"FPEPSON_TIPO_CODBAR=7", 1, &S::tipo_codbar, 7},
      {"FPEPSON_ALTURA_CODBAR=100", 1, &S::altura_codbar, 100},
      {"FPEPSON_LARGURA_CODBAR=-4", 1, &S::largura_codbar, -4},
      {"FPEPSON_PROIBE_CODBAR", 1, &S::proibe_codbar, 1},
      {"FPEPSON_PAPEL=abc", 1, &S::papel, 0},
      {"FPEPSON_MULTIPLIC=  42x", 1, &S::multiplic, 42},
      {"FPEPSON_MAXIMO_DE_ITENS=99999999999", 1, &S::maximo_de_itens, INT32_MAX},
      {"FPEPSON_ATIVA_LOG=1", 1, nullptr, 0},  // a flag must be the whole rest
      {"FPEPSON_ATIVA_LOGX", 1, nullptr, 0},
      {"FPEPSON_NAO_EXISTE", 1, nullptr, 0},
      {"FPEPSON_", 1, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    // Without the reset a value left by an earlier row could hide a key that does nothing.
    fped::reset_frame_state();
    const fped::Settings before = fped::settings();
    EXPECT_EQ(ECFIF_tratou_argumento(c.argument), c.answer);
    fped::Settings expected = before;
    // The expected settings are the copy taken before the call with this one cell changed through
    // the member pointer.
    if (c.cell) expected.*(c.cell) = c.value;
    EXPECT_EQ(std::memcmp(&fped::settings(), &expected, sizeof expected), 0);
  }
  // The last row changes no cell, so these are the values a reset gives, with the 100 and -4 of
  // earlier rows gone.
  EXPECT_EQ(fped::settings().altura_codbar, 64);
  EXPECT_EQ(fped::settings().largura_codbar, 2);
}

TEST_F(DriverCase, OtherArgumentsGoToTheCommonServices) {
  // The speed cell belongs to the process, not to the case, so its value is kept here and put back
  // at the end.
  const int speed = *ECFIF_aponta_veloc_serial();
  // The expected answer is whatever the common services give for the same text, so this test fixes
  // the handing over and not their code.
  EXPECT_EQ(ECFIF_tratou_argumento("ECF_VELOC=19200"),
            FPCOMMON_tratou_argumento("ECF_VELOC=19200"));
  // The prefix includes the underscore; FPEPSONX_ is therefore not the driver's, and papel keeps
  // its 0.
  EXPECT_EQ(ECFIF_tratou_argumento("FPEPSONX_PAPEL=1"), 0);
  EXPECT_EQ(fped::settings().papel, 0);
  EXPECT_EQ(ECFIF_tratou_argumento(nullptr), 0);
  *ECFIF_aponta_veloc_serial() = speed;
}

TEST_F(DriverCase, VersionTextsAndTheCellsAtLoad) {
  EXPECT_STREQ(ECFIF_versao_da_biblioteca(), "ECFIF 1.3.6");
  EXPECT_STREQ(_ECFIF_texto_id_versao, "ECFIF 1.3.6");
  EXPECT_EQ(ECFIF_envelope_suportado(), 0);
  EXPECT_EQ(ECFIF_libera_memoria(), 0);
  EXPECT_EQ(*FPEPSONDLL_aponta_tipo_relger(), 1);
  EXPECT_STREQ(FPEPSONDLL_aponta_unidade_do_item(), "UN");
  EXPECT_EQ(*ECFIF_aponta_maxtam_resposta(), 512);
  EXPECT_EQ(*ECFIF_aponta_tam_resposta_ecf(), 0);
  EXPECT_NE(*ECFIF_aponta_buffer_protocolo(), nullptr);
  EXPECT_EQ(*ECFIF_aponta_ultimo_comando(), 0);
  const ECFIF_nvmem* d = ECFIF_aponta_nvmem();
  // The length matches the layout tested further down, whose last byte, the day state, sits at
  // offset 2354.
  EXPECT_EQ(d->tamanho, 2355);
  EXPECT_EQ(d->id, 2);
  // The descriptor points at the live block and not at a copy, so what the host restores through
  // it is what the accessors read next.
  EXPECT_EQ(d->dados, &fped::block());
  EXPECT_EQ(d->flags, 0);
  // Nothing of these touches the printer.
  EXPECT_TRUE(ie().journal().empty());
}

TEST_F(DriverCase, TheRepeatRegister) {
  // Empty or unlisted: 0 and no call.
  for (const int32_t number : {0, -1, 28, 34, 1000}) {
    fped::registro_repete() = number;
    EXPECT_EQ(ECFIF_repete(), 0);
    EXPECT_EQ(fped::registro_repete(), number);  // the repeat leaves it alone
  }
  EXPECT_TRUE(ie().journal().empty());
  // A success clears it.
  fped::registro_repete() = 5;
  ASSERT_EQ(ECFIF_versao(), 0);
  EXPECT_EQ(fped::registro_repete(), 0);
}

TEST_F(DriverCase, EveryBlockFieldAtItsOffset) {
  fped::Block& b = fped::block();
  auto* base = reinterpret_cast<uint8_t*>(&b);
  struct Case {
    std::size_t offset;
    int32_t value;
    int32_t (*read)();
  };
  // 1 and 2 come back as they are, while 3 and -1 lie outside 0 to 2 and read as 0.
  const Case cases[] = {
      {2319, 1, fped::summer_pending},
      {2319, 2, fped::summer_pending},
      {2319, 3, fped::summer_pending},
      {2319, -1, fped::summer_pending},
  };
  for (const Case& c : cases) {
    std::memset(&b, 0, sizeof b);
    // Copied byte by byte because offset 2319 is odd and an int32_t access there could be
    // misaligned.
    std::memcpy(base + c.offset, &c.value, 4);
    EXPECT_EQ(c.read(), c.value >= 0 && c.value <= 2 ? c.value : 0) << c.value;
  }
  struct ByteCase {
    std::size_t offset;
    uint8_t value;
    int expected;
    int (*read)();
  };
  const auto kind = [] { return static_cast<int>(fped::document_kind()); };
  const auto day = [] { return static_cast<int>(fped::day_state()); };
  // Two rules apply. Counts are cut to 20, so 21 and 255 both give 20 and a loop over the 20
  // entries stays inside them. Kinds and day states must match one listed value exactly, else they
  // read as 0: 48 is 16 and 32 together and still gives 0.
  const ByteCase bytes[] = {
      {653, 20, 20, fped::payment_count},
      {653, 21, 20, fped::payment_count},
      {653, 255, 20, fped::payment_count},
      {654, 7, 7, fped::linked_count},
      {654, 200, 20, fped::linked_count},
      {2353, 8, 8, kind},
      {2353, 4, 4, kind},
      {2353, 3, 0, kind},
      {2353, 16, 0, kind},
      {2354, 16, 16, day},
      {2354, 32, 32, day},
      {2354, 48, 0, day},
  };
  for (const ByteCase& c : bytes) {
    std::memset(&b, 0, sizeof b);
    base[c.offset] = c.value;
    EXPECT_EQ(c.read(), c.expected) << c.offset << " " << int(c.value);
  }
  // Texts stop at their field's end without a NUL.
  std::memset(&b, 'x', sizeof b);
  EXPECT_EQ(fped::field_text(b.lines).size(), 766u);
  EXPECT_EQ(fped::field_text(b.pay_text2).size(), 52u);
  EXPECT_EQ(fped::field_text(b.consumer_address).size(), 80u);
  // The numbers through memcpy, and every write marks the block.
  std::memset(&b, 0, sizeof b);
  // The flag is cleared before each write, so the mark checked afterwards can come from that write
  // alone.
  ECFIF_aponta_nvmem()->flags = 0;
  fped::put_u64(b.accumulated, 0x0102030405060708ull);
  // The number is stored low byte first in bytes 2345 to 2352, right before the document kind at
  // 2353.
  EXPECT_EQ(base[2345], 0x08);
  EXPECT_EQ(base[2352], 0x01);
  EXPECT_EQ(ECFIF_aponta_nvmem()->flags & ECFIF_NVMEM_ALTERADO, ECFIF_NVMEM_ALTERADO);
  ECFIF_aponta_nvmem()->flags = 0;
  fped::put_i32(b.payments[19].form, 77);
  // Payment entries start at 655, after the two count bytes, and lie 18 bytes apart, so the last
  // one, 19, begins at 655 + 342 = 997.
  EXPECT_EQ(fped::get_i32(base + 655 + 18 * 19), 77);
  EXPECT_EQ(ECFIF_aponta_nvmem()->flags & ECFIF_NVMEM_ALTERADO, ECFIF_NVMEM_ALTERADO);
}

TEST_F(DriverCase, ARestoredBlockOfAnyContentIsReadWithinItsRanges) {
  // Blocks the host might bring back: every byte set, then scrambled ones.
  uint32_t seed = 12345;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    static uint8_t saved[sizeof(fped::Block)];
    for (uint8_t& byte : saved) {
      // The unsigned product wraps by definition. The byte is taken from bit 16 up because the low
      // bits of such a generator repeat after a short cycle.
      seed = seed * 1103515245u + 12345u;
      byte = round == 0 ? 0xFF : static_cast<uint8_t>(seed >> 16);
    }
    // Size and number 2 equal those of the driver's own descriptor, so the read below finds what
    // is stored here.
    PERSISTMEM_BLOCO writer{saved, static_cast<uint16_t>(sizeof saved), 2, 0};
    ASSERT_EQ(PERSISTMEM_grava(&writer), 0);
    // The driver's descriptor is used as the host's type, which holds only while both structures
    // have the same layout.
    auto* restored = reinterpret_cast<PERSISTMEM_BLOCO*>(ECFIF_aponta_nvmem());
    ASSERT_EQ(PERSISTMEM_le(restored), 0);
    // Fatal, because the range checks below would prove nothing if the scrambled bytes had not
    // reached the block.
    ASSERT_EQ(std::memcmp(&fped::block(), saved, sizeof saved), 0);
    EXPECT_LE(fped::payment_count(), 20);
    EXPECT_LE(fped::linked_count(), 20);
    const int kind = fped::document_kind();
    EXPECT_TRUE(kind == 0 || kind == 1 || kind == 2 || kind == 4 || kind == 8) << kind;
    const int day = fped::day_state();
    EXPECT_TRUE(day == 0 || day == 16 || day == 32) << day;
    EXPECT_GE(fped::summer_pending(), 0);
    EXPECT_LE(fped::summer_pending(), 2);
    EXPECT_LE(fped::field_text(fped::block().lines).size(), 766u);
    // The repeat reads nothing of the block yet; the version's asks nothing
    // while the firmware is known.
    *ECFIF_aponta_versao_firmware() = 0x0105;
    // The remainder keeps the register within 0 to 39; the round of 0xFF bytes gives 255 % 40 =
    // 15.
    fped::registro_repete() = saved[0] % 40;
    ECFIF_repete();
  }
  EXPECT_TRUE(ie().journal().empty());
}

}  // namespace
