// The table-driven executor against the simulator's own tables.
#include "fixture.hpp"

using namespace bmtest;

namespace {

// Gives n bytes that run through 40 characters from '0' to 'W', with seed choosing the start:
// pattern(3, 39) is "W01". Seeding with the command or parameter number makes neighbouring replies
// differ, so bytes left from the previous exchange would not pass for the new ones.
std::string pattern(int n, int seed) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + (i + seed) % 40));
  return s;
}

class Executor : public DriverCase, public ::testing::WithParamInterface<bool> {};

TEST_P(Executor, EveryAnswerReadsAckStatusData) {
  use_fs(GetParam());
  struct Case {
    int command;  // the driver's number
    // A two-part command is numbered differently on each side: the driver's 6254 is 62 * 256 + 54
    // = 15926 for the simulator. One-byte commands share a number.
    int wire;
    int length;
  };
  const Case cases[] = {
      {23, 23, 1},
      {26, 26, 33},
      {27, 27, 219},
      {29, 29, 7},
      {30, 30, 3},
      {71, 71, 2},
      {76, 76, 39},
      {87, 87, 436},
      {88, 88, 621},
      {6254, 62 * 256 + 54, 2},
      {6255, 62 * 256 + 55, 308},
      {19, 19, 0},
      {6248, 62 * 256 + 48, 0},
  };
  for (const auto& c : cases) {
    // The data length is the simulator's own; the driver must expect the same.
    ASSERT_EQ(sim::answer_length(c.wire, ""), c.length) << c.command;
    // Driver and simulator must agree on which commands send data first. Whatever the flag says,
    // the reply below is expected in one order: ACK, two status bytes, data.
    ASSERT_EQ(sim::data_first(c.wire, ""), (fpbm::table_flags(c.command) & fpbm::kDataFirst) != 0)
        << c.command;
    const std::string data = pattern(sim::answer_length(c.wire, ""), c.command);
    // The first status byte is nonzero on purpose: 0x40 alone must not turn into an error result,
    // yet must still appear in the reply.
    printer.set_answer(c.wire, {data, 0x40, 0x00, 0});
    ASSERT_EQ(ECFBMTC_exec(c.command), 0) << c.command;
    EXPECT_EQ(reply(), bytes({0x06, 0x40, 0x00}) + data) << c.command;
    EXPECT_EQ(fpbm::st().ext_status, 0);
  }
  // Every parameter of command 35's table.
  for (int p = 0; p < 256; ++p) {
    const int len = sim::parameter_length(p);
    // A negative length marks a number the simulator's table does not hold.
    if (len < 0) continue;
    const std::string data = pattern(len, p);
    printer.set_parameter(p, {data, 0x00, 0x00, 0});
    ASSERT_EQ(ECFBMTC_le_parametro(p), 0) << p;
    EXPECT_EQ(reply(), bytes({0x06, 0x00, 0x00}) + data) << p;
  }
}

INSTANTIATE_TEST_SUITE_P(EscAndFs, Executor, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Fs" : "Esc"; });

// Byte 0xE9 goes out unchanged for command 32 but is folded to 'e' for command 20. Passing 0x04 as
// the last argument of ECFBMTC_executa turns the folding off for that call.
TEST_F(DriverCase, RawAndFoldedParameters) {
  EXPECT_EQ(ECFBMTC_exec_argum(32, "\xE9", 1), 0);
  EXPECT_EQ(ECFBMTC_exec_argum(20, "\xE9", 1), 0);
  EXPECT_EQ(ECFBMTC_executa(20, "\xE9", 1, 0, 0x04), 0);
  const auto f = frames();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].params, "\xE9");
  EXPECT_EQ(f[1].params, "e");
  EXPECT_EQ(f[2].params, "\xE9");
}

TEST_F(DriverCase, ParameterOutsideTheTable) {
  printer.set_parameter(69, {"\x01\x02\x03", 0, 0, 0});
  EXPECT_EQ(ECFBMTC_le_parametro(69), 0);
  EXPECT_EQ(reply(), bytes({0x06, 0, 0, 1, 2, 3}));
  EXPECT_TRUE(LogRecorder::has("35(69),fim tab(tamresp=3)."));
  // A failing parameter read is tried five times.
  printer.clear_journal();
  // Ten faults are queued and only five frames expected, so it is the driver's own limit that ends
  // the attempts, not an empty fault queue.
  printer.queue_fault(sim::status_fault(0x01, 0x01), 10);
  EXPECT_EQ(ECFBMTC_le_parametro(17), 2);
  EXPECT_EQ(frames().size(), 5u);
}

// Each refusal here must come before anything is sent, which the empty frame list confirms.
TEST_F(DriverCase, BadCallsGetTheirCodes) {
  EXPECT_EQ(ECFBMTC_exec_argum(35, nullptr, 0), 2);
  EXPECT_EQ(ECFBMTC_exec_argum(35, nullptr, 1), 2);
  EXPECT_EQ(ECFBMTC_exec_argum(8, nullptr, 0), 2);
  EXPECT_EQ(ECFBMTC_exec_argum(20, nullptr, 3), 2);
  EXPECT_EQ(ECFBMTC_exec(-1), 15);
  EXPECT_EQ(ECFBMTC_executa(-4, nullptr, 0, 0, 0), 15);
  EXPECT_EQ(ECFBMTC_executa(20, "x", -1, 0, 0), 2);
  std::string big(65535, 'x');
  EXPECT_EQ(ECFBMTC_executa(20, big.data(), 65535, 0, 0), 32);
  EXPECT_TRUE(frames().empty());
  // A long parameter block is framed whole.
  EXPECT_EQ(ECFBMTC_executa(20, big.data(), 4000, 0, 0x04), 0);
  ASSERT_EQ(frames().size(), 1u);
  EXPECT_EQ(frames()[0].raw.size(), 4000u + 7);
  // The largest block that fits: 65531 bytes make a frame of 65538, and less three that is 65535,
  // the 16-bit maximum. One more byte would give 65536, so the next call is refused with 32.
  EXPECT_EQ(fpbm::frame_length(20, 65531) - 3, 65535);
  EXPECT_EQ(ECFBMTC_executa(20, big.data(), 65532, 0, 0x04), 32);
}

TEST_F(DriverCase, RetainedReply) {
  printer.set_parameter(17, {"\x01", 0x40, 0, 0});
  EXPECT_EQ(ECFBMTC_executa(35, "\x11", 1, 1, 0x03), 0);
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 4);
  // Five bytes are compared although the length is 4, to check that a zero follows the retained
  // reply.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ECFIF_aponta_retornado()), 5),
            bytes({0x06, 0x40, 0, 1, 0}));
  // The table-driven entry never retains.
  EXPECT_EQ(ECFBMTC_le_parametro(17), 0);
  // The length falls back to 0 instead of keeping the 4 of the previous call, so a host cannot
  // take an old reply for a new one.
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 0);
  // Longer than the host's maximum: not copied.
  *ECFIF_aponta_maxtam_resposta() = 3;
  EXPECT_EQ(ECFBMTC_executa(35, "\x11", 1, 1, 0x03), 0);
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 0);
  // A maximum past the buffer's capacity: the copy is clamped to it.
  *ECFIF_aponta_maxtam_resposta() = 100000;
  printer.set_parameter(32, {std::string(1925, 'z'), 0, 0, 0});
  // The whole reply is kept: 3 bytes of ACK and status plus 1925 of data make 1928.
  EXPECT_EQ(ECFBMTC_executa(35, "\x20", 1, 1925, 0x03), 0);
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 1928);
  *ECFIF_aponta_maxtam_resposta() = 300;
}

// With document state 0, command 34 first reads parameter 17. A zero byte there means 34 is not
// sent and the call still returns 0; a 1 lets it go out. In state 3 the read is skipped.
TEST_F(DriverCase, Command34CheckFirst) {
  struct Case {
    int state;
    const char* data;
    std::vector<int> sent;
  };
  const Case cases[] = {
      {0, "\x00", {35}},
      {0, "\x01", {35, 34}},
      {3, "\x00", {34}},
  };
  for (const auto& c : cases) {
    printer.clear_journal();
    fpbm::block().document_state = static_cast<uint8_t>(c.state);
    // The explicit length of 1 is needed because "\x00" taken as a C string would be empty.
    printer.set_parameter(17, {std::string(c.data, 1), 0, 0, 0});
    EXPECT_EQ(ECFBMTC_exec(34), 0);
    const auto f = frames();
    ASSERT_EQ(f.size(), c.sent.size());
    for (std::size_t i = 0; i < f.size(); ++i) EXPECT_EQ(f[i].command, c.sent[i]);
    if (c.sent[0] == 35) {
      EXPECT_EQ(f[0].params, "\x11");
    }
    // The inner read with 35 must not show: the last command reported is 34, even when 34 was
    // never sent.
    EXPECT_EQ(*ECFIF_aponta_ultimo_comando(), 34);
  }
  // A failed check is returned as it is and 34 is not sent.
  printer.clear_journal();
  fpbm::block().document_state = 0;
  printer.queue_fault(sim::status_fault(0x20, 0x01));
  EXPECT_EQ(ECFBMTC_exec(34), 1);
  EXPECT_EQ(frames().size(), 1u);
}

TEST_F(DriverCase, PendingTextFlush) {
  auto place = [] {
    std::memset(fpbm::block().pending_text, 0, sizeof fpbm::block().pending_text);
    std::memcpy(fpbm::block().pending_text, "LINHA DE RELATORIO\n", 19);
    fpbm::block().document_state = 0;
    // Cleared so that bit 0, checked after the flush, can only have been set by the flush.
    fpbm::block_descriptor().flags = 0;
  };
  struct Case {
    const char* name;
    int st67_1, st67_2, st20_1, st20_2;  // forced status of 67 and 20 (-1: none)
    std::vector<int> sent;
    int state;
    bool kept;
  };
  // Pending text goes out with 67 first and, if that fails, 20 is tried. Success leaves state 2
  // after 67 or 4 after 20. When both fail the state stays 0, and the status decides about the
  // text: 0x00, 0x03 keeps it for later, while results 1 and 34 drop it.
  const Case cases[] = {
      {"67 accepted", -1, -1, -1, -1, {67, 16}, 2, false},
      {"20 after 67", 0x00, 0x03, -1, -1, {67, 20, 16}, 4, false},
      {"both refused", 0x00, 0x03, 0x00, 0x03, {67, 20, 16}, 0, true},
      {"result 1", 0x20, 0x01, 0x20, 0x01, {67, 20, 16}, 0, false},
      {"result 34", 0x02, 0x01, 0x02, 0x01, {67, 20, 16}, 0, false},
  };
  for (const auto& c : cases) {
    place();
    printer.clear_answers();
    printer.clear_journal();
    if (c.st67_1 >= 0)
      printer.set_answer(67,
                         {"", static_cast<uint8_t>(c.st67_1), static_cast<uint8_t>(c.st67_2), 0});
    if (c.st20_1 >= 0)
      printer.set_answer(20,
                         {"", static_cast<uint8_t>(c.st20_1), static_cast<uint8_t>(c.st20_2), 0});
    // Command 16 is sent and returns 0 in every case; a failed flush does not change its result.
    EXPECT_EQ(ECFBMTC_exec(16), 0) << c.name;
    const auto f = frames();
    ASSERT_EQ(f.size(), c.sent.size()) << c.name;
    for (std::size_t i = 0; i < f.size(); ++i) EXPECT_EQ(f[i].command, c.sent[i]) << c.name;
    EXPECT_EQ(f[0].params, "LINHA DE RELATORIO\n") << c.name;
    EXPECT_EQ(fpbm::block().document_state, c.state) << c.name;
    EXPECT_EQ(fpbm::pending_length() != 0, c.kept) << c.name;
    if (!c.kept) {
      EXPECT_EQ(fpbm::block_descriptor().flags & 1, 1) << c.name;
    }
  }
  // Commands that do not flush leave the text alone.
  place();
  printer.clear_answers();
  printer.clear_journal();
  EXPECT_EQ(ECFBMTC_exec(19), 0);
  ASSERT_EQ(frames().size(), 1u);
  EXPECT_EQ(frames()[0].command, 19);
  EXPECT_NE(fpbm::pending_length(), 0u);
  // A restored text without a NUL is read within its field.
  std::memset(fpbm::block().pending_text, 'A', sizeof fpbm::block().pending_text);
  EXPECT_EQ(fpbm::pending_length(), 619u);
}

TEST_F(DriverCase, PersistentBlockDescriptor) {
  ECFIF_nvmem* d = ECFIF_aponta_nvmem();
  EXPECT_EQ(d->dados, &fpbm::block());
  EXPECT_EQ(d->tamanho, 2559);
  EXPECT_EQ(d->id, 2);
  // Written straight into the block, past the setters, as a restore would do. The getters must
  // bring bad values into range: state 9 reads as 0 and a count of 200 as 30.
  fpbm::block().document_state = 9;  // a corrupt restore
  EXPECT_EQ(fpbm::document_state(), 0);
  fpbm::block().payment_count = 200;
  EXPECT_EQ(fpbm::payment_count(), 30);
  d->flags = 0;
  fpbm::set_i32(fpbm::block().nf_index, -5);
  EXPECT_EQ(fpbm::get_i32(fpbm::block().nf_index), -5);
  // The setters mark the block as changed through bit 0 of the descriptor's flags.
  EXPECT_EQ(d->flags & 1, 1);
  fpbm::set_u64(fpbm::block().paid_total, 123456789012ull);
  EXPECT_EQ(fpbm::get_u64(fpbm::block().paid_total), 123456789012ull);
  const auto* raw = reinterpret_cast<const unsigned char*>(&fpbm::block());
  // 123456789012 is 0x1CBE991A14, so its lowest byte, 0x14, comes first.
  EXPECT_EQ(raw[2549], 0x14);  // little endian at its odd offset
}

TEST_F(DriverCase, StartArguments) {
  struct Case {
    const char* arg;
    int answer;
    int protocolo;
  };
  // The order matters: the first case sets protocolo to 1, the second must bring it back to 0, and
  // the others must leave it there. Names match in either letter case, and an unknown name with
  // the FPBEMATECH_ prefix is still answered with 1.
  const Case cases[] = {
      {"FPBEMATECH_PROTOCOLO=1", 1, 1}, {"fpbematech_protocolo=0", 1, 0},
      {"FPBEMATECH_QUALQUER", 1, 0},    {"ECF_VELOC=19200", 1, 0},
      {"OUTRA_COISA=1", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ECFIF_tratou_argumento(c.arg), c.answer) << c.arg;
    EXPECT_EQ(fpbm::st().protocolo, c.protocolo) << c.arg;
  }
  EXPECT_EQ(*ECFIF_aponta_veloc_serial(), 8);
  *ECFIF_aponta_veloc_serial() = 7;
  EXPECT_EQ(ECFIF_tratou_argumento("ECFBMTC_FLAGS=12"), 1);
  EXPECT_EQ(fpbm::st().flags_word, 12);
  EXPECT_EQ(ECFIF_tratou_argumento(nullptr), 0);
  EXPECT_EQ(ECFIF_envelope_suportado(), 1);
  EXPECT_EQ(ECFIF_ajusta_carac(0xE9), 'e');
  EXPECT_EQ(ECFIF_ajusta_carac('A'), 'A');
}

}  // namespace
