// An encoder nobody here wrote, npm @point-of-sale/receipt-printer-encoder
// (testing/node/escpos_encode.js): the interpreter reads its bytes into the
// paper records expected, and where it emits the back-end's own command
// form the back-end's bytes are the encoder's, command for command.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "escpos.hpp"
#include "fpemu/backend.hpp"
#include "fpemu/front.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/sim/escposinterp.hpp"
#include "vorn/sim/escposport.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace es = fpemu::escpos;
namespace sim = vorn::sim::escpos;

// The script's one flat JSON object of hexadecimal strings.
std::map<std::string, std::string> encoder_bytes() {
  const std::string script = vorn::testing::source_dir() + "/testing/node/escpos_encode.js";
  const auto r = vorn::testing::run_command("cd " + vorn::testing::source_dir() +
                                            "/testing/node && /usr/bin/node " + script);
  std::map<std::string, std::string> out;
  const std::string& t = r.out;
  for (std::size_t p = t.find('"'); p != std::string::npos;) {
    const std::size_t key_end = t.find('"', p + 1);
    const std::size_t value = t.find('"', key_end + 1);
    const std::size_t value_end = t.find('"', value + 1);
    if (key_end == std::string::npos || value_end == std::string::npos) break;
    std::string bytes;
    for (std::size_t k = value + 1; k + 1 < value_end; k += 2)
      bytes.push_back(static_cast<char>(std::stoi(t.substr(k, 2), nullptr, 16)));
    out[t.substr(p + 1, key_end - p - 1)] = bytes;
    p = t.find('"', value_end + 1);
  }
  return out;
}

// The commands of a byte string, as the interpreter cuts them.
std::vector<std::string> commands(std::string_view bytes) {
  std::vector<std::string> out;
  while (!bytes.empty()) {
    const sim::Span s = sim::measure(bytes, true);
    out.emplace_back(bytes.substr(0, s.size));
    bytes.remove_prefix(s.size);
  }
  return out;
}

std::vector<std::string> paper_of(const std::string& bytes) {
  sim::Interpreter interp(1);
  interp.feed(bytes);
  interp.finish();
  for (const auto& e : interp.journal()) EXPECT_FALSE(e.error) << sim::spaced_hex(e.bytes);
  return interp.paper();
}

class Encoder : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    bytes_ = encoder_bytes();
    ASSERT_FALSE(bytes_.empty()) << "testing/node needs npm ci (scripts/install-packages)";
  }
  // What the back-end sends for `act` on model 1, initialisation left out.
  std::vector<std::string> backend(const std::function<void()>& act) {
    vorn::plat::testing::VirtualClock clock;
    setenv("VORNPLAT_COM3", "sim:escposenc", 1);
    sim::PortPeer peer("sim:escposenc", 1);
    es::reset();
    fpemu::front_set_port(3);
    impressora_tratou_argumento("FW_MODELO_IMPRESSORA=1");
    impressora_imprime_linha("", 0);
    for (int k = 0; k < 1000 && peer.entries().size() < 5; ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    peer.clear();
    act();
    std::string wire;
    for (int k = 0; k < 1000; ++k) {
      wire.clear();
      for (const auto& e : peer.entries()) wire += e.bytes;
      if (!wire.empty() && k > 20) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    es::reset();
    unsetenv("VORNPLAT_COM3");
    return commands(wire);
  }
  const std::string& of(const std::string& name) { return bytes_[name]; }

  std::map<std::string, std::string> bytes_;
};

TEST_F(Encoder, InterpreterReadsTheEncodersBytes) {
  struct Case {
    const char* name;
    std::vector<std::string> paper;
  };
  const Case cases[] = {
      {"text", {"Caf\xE9 com a\xE7\xE3o"}},
      {"centred", {std::string(21, ' ') + "CENTRO"}},
      {"bold", {"NEGRITO"}},
      {"wide", {"[exp]", "TOTAL"}},
      {"cut", {"[corte]", ""}},
      {"ean13", {"[barras EAN13 7891234567895]", ""}},
      {"code39", {"[barras CODE39 ABC123]", ""}},
      {"itf", {"[barras ITF 123456]", ""}},
      {"codabar", {"[barras CODABAR A1234B]", ""}},
      {"code128", {"[barras CODE128 12345]", ""}},
      {"qrcode", {"[qrcode https://example.com/nfce?p=1]", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(of(c.name).empty());
    EXPECT_EQ(paper_of(of(c.name)), c.paper) << sim::spaced_hex(of(c.name));
  }
}

// The commands both send alike; the rest differ in form only (listed in the
// notes): the encoder's bar-code height and width come in another order and
// without GS f, its CODE128 is code set B where the back-end packs digits in
// code set C, its double width is GS ! where the back-end uses ESC !.
TEST_F(Encoder, BackEndCommandsEqualTheEncodersWhereTheFormIsTheSame) {
  const auto has = [](const std::vector<std::string>& in, const std::string& c) {
    return std::find(in.begin(), in.end(), c) != in.end();
  };
  // The QR sequence: model, size, level, store and print, in that order;
  // the back-end adds its ESC $ position before the store.
  {
    const auto mine = backend([] { impressora_imprime_qrcode("https://example.com/nfce?p=1"); });
    auto theirs = commands(of("qrcode"));
    ASSERT_EQ(theirs.back(), "\n");
    theirs.pop_back();
    std::vector<std::string> without_position;
    for (const auto& c : mine)
      if (c.rfind("\x1b$", 0) != 0) without_position.push_back(c);
    EXPECT_EQ(without_position, theirs);
  }
  // The partial cut.
  {
    const auto mine = backend([] { impressora_avanca_corta(0); });
    EXPECT_TRUE(has(mine, commands(of("cut")).front()));
  }
  // Bar codes: GS k with its data, GS h 48, GS w 3 and GS H 0.
  struct Bar {
    const char* name;
    int type;
    const char* text;
    bool whole;
  };
  const Bar bars[] = {{"ean13", 2, "7891234567895", true},
                      {"code39", 3, "ABC123", true},
                      {"itf", 6, "123456", true},
                      {"codabar", 5, "A1234B", true},
                      {"code128", 4, "12345", false}};
  for (const auto& b : bars) {
    SCOPED_TRACE(b.name);
    const auto mine = backend([&] { impressora_imprime_barras(b.type, b.text); });
    const auto theirs = commands(of(b.name));
    for (const auto& c : theirs) {
      if (c == "\n") continue;
      const bool symbol = c.rfind("\x1dk", 0) == 0;
      if (symbol && !b.whole) continue;
      // The encoder's ITF module width is its own.
      if (c.rfind("\x1dw", 0) == 0 && std::string(b.name) == "itf") continue;
      EXPECT_TRUE(has(mine, c)) << sim::spaced_hex(c);
    }
  }
  // The code page: ESC t 2 in both.
  {
    const auto mine = backend([] {
      es::reset();
      impressora_tratou_argumento("FW_MODELO_IMPRESSORA=1");
      impressora_imprime_linha("x", 0);
    });
    EXPECT_TRUE(has(mine, commands(of("text")).front()));
  }
}

}  // namespace
