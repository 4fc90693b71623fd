// The stand-ins of the handle-based receipt libraries loaded as a back-end
// loads them: handles above 2^32 journaled unchanged, outputs written into
// the caller's cells, and the paper of what each accepted.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::read_file;

class StandIn : public vorn::testing::TempWorkDir {
 protected:
  // The base class runs first. A failed ASSERT_TRUE here makes GoogleTest skip the test body, so
  // no test calls into a library that did not load.
  void SetUp() override {
    TempWorkDir::SetUp();
    unsetenv("VORN_RECEIPTKIT_PAPER");
    for (auto* s : {&elgin_, &snbc_, &perto_}) {
      ASSERT_TRUE(s->loaded()) << s->error();
      s->reset();
    }
  }
  template <class F>
  static F fn(const vorn::sim::Control& s, const char* name) {
    return reinterpret_cast<F>(s.symbol(name));
  }
  vorn::sim::Control elgin_{"ESC_SDK.dll"};
  vorn::sim::Control snbc_{"POSDLL"};
  vorn::sim::Control perto_{"PertoReceiptPrinter.dll"};
};

TEST_F(StandIn, ElginHandleTextAndFeeds) {
  auto create = fn<void* (*)(const char*)>(elgin_, "PrinterCreatorS");
  auto text = fn<int32_t (*)(void*, const char*, int32_t, int32_t, int32_t)>(elgin_, "PrintText");
  auto feed = fn<int32_t (*)(void*, int32_t)>(elgin_, "FeedLine");
  auto cut = fn<int32_t (*)(void*, int32_t, int32_t)>(elgin_, "CutPaper");
  auto drawer = fn<int32_t (*)(void*, int32_t*)>(elgin_, "GetCashDrawerState");
  ASSERT_TRUE(create && text && feed && cut && drawer);
  void* h = create("i9");
  EXPECT_EQ(reinterpret_cast<intptr_t>(h), intptr_t{4294967521});
  EXPECT_EQ(text(h, "A", 0, 0, 0), 0);
  EXPECT_EQ(feed(h, 1), 0);
  EXPECT_EQ(text(h, "   B", 0, 1, 0), 0);
  EXPECT_EQ(text(h, "C", 0, 0, 0), 0) << "one line until the feed";
  // The first of the two feeds prints "   BC" under its "[cond]" marker, the second a blank line.
  EXPECT_EQ(feed(h, 2), 0);
  // Attribute 3 is bits 0 and 1 together, hence both markers above this text in the expected
  // paper.
  EXPECT_EQ(text(h, "T O ", 0, 3, 0), 0);
  EXPECT_EQ(cut(h, 1, 2), 0) << "a cut prints what waits first";
  elgin_.script("PrintText", "-351");
  EXPECT_EQ(text(h, "lost", 0, 0, 0), -351);
  // The refused "lost" never entered the line, so this feed adds only the final blank line.
  EXPECT_EQ(feed(h, 1), 0);
  EXPECT_EQ(read_file(path("ESC_SDK.paper")),
            "A\n[cond]\n   BC\n\n[cond]\n[exp]\nT O \n[corte]\n\n");
  int32_t state = 1;
  EXPECT_EQ(drawer(h, &state), 0);
  EXPECT_EQ(state, 1) << "unscripted, the cell is left";
  elgin_.script("GetCashDrawerState", "0;out=0");
  EXPECT_EQ(drawer(h, &state), 0);
  EXPECT_EQ(state, 0);
  // A scripted 0 is how a test makes creation fail: the caller sees a null pointer.
  elgin_.script("PrinterCreatorS", "0");
  EXPECT_EQ(create("i9"), nullptr);
  const auto j = elgin_.journal();
  // Entry 0 is the PrinterCreatorS call, so the first PrintText is entry 1.
  EXPECT_EQ(j[1], "PrintText(4294967521, \"A\", 0, 0, 0)");
  EXPECT_EQ(j.back(), "PrinterCreatorS(\"i9\")");
}

TEST_F(StandIn, SnbcHandleStatusAndBarcodes) {
  auto open =
      fn<intptr_t (*)(const char*, int32_t, int32_t, int32_t, int32_t, int32_t)>(snbc_, "POS_Open");
  auto status = fn<int32_t (*)(unsigned char*)>(snbc_, "POS_RTQueryStatus");
  auto qr =
      fn<int32_t (*)(intptr_t, const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>(
          snbc_, "POS_S_BarcodeQR");
  auto bar =
      fn<int32_t (*)(const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>(
          snbc_, "POS_S_SetBarcode");
  auto text = fn<int32_t (*)(const char*, int32_t, int32_t, int32_t, int32_t, int32_t)>(
      snbc_, "POS_S_TextOut");
  auto feed = fn<int32_t (*)()>(snbc_, "POS_FeedLine");
  ASSERT_TRUE(open && status && qr && bar && text && feed);
  const intptr_t h = open("COM2", 9600, 8, 1, 0, 1);
  EXPECT_EQ(h, intptr_t{8589934683});
  snbc_.script("POS_Open", "-1");
  EXPECT_EQ(open("BYUSB-0", 0, 0, 0, 0, 19), -1);
  // All bits set at first, so the later comparison proves that the whole byte was replaced and not
  // merely some bits.
  unsigned char byte = 0xFF;
  EXPECT_EQ(status(&byte), 1001);
  EXPECT_EQ(byte, 0x04);
  snbc_.script("POS_RTQueryStatus", "1001;out=144");
  EXPECT_EQ(status(&byte), 1001);
  EXPECT_EQ(byte, 0x90);
  EXPECT_EQ(text("X Y ", 20, 1, 1, 1, 8), 1001);
  EXPECT_EQ(feed(), 1001);
  // The seventh argument, 4, is the length: the paper shows "DATA" while the journal keeps all of
  // "DATAxx".
  EXPECT_EQ(qr(h, "DATAxx", 100, 3, 2, 0, 4, 1), 1001);
  EXPECT_EQ(bar("A12345A", 125, 71, 2, 50, 1, 0, 7), 1001);
  EXPECT_EQ(read_file(path("POSDLL.paper")),
            "[cond]\n[exp]\nX Y \n[qrcode DATA]\n[barras CODABAR A12345A]\n");
  const auto j = snbc_.journal();
  EXPECT_EQ(j[0], "POS_Open(\"COM2\", 9600, 8, 1, 0, 1)");
  // Entries 0 to 5 are two opens, two status queries, the text and the feed, which puts the QR
  // code at 6.
  EXPECT_EQ(j[6], "POS_S_BarcodeQR(8589934683, \"DATAxx\", 100, 3, 2, 0, 4, 1)");
}

TEST_F(StandIn, PertoHandleIsWrittenAndBufferPrinted) {
  auto open = fn<int32_t (*)(const char*, intptr_t*)>(perto_, "PTR_Open");
  auto close = fn<int32_t (*)(const char*, intptr_t*)>(perto_, "PTR_Close");
  auto status = fn<int32_t (*)(intptr_t, unsigned char*)>(perto_, "PTR_GetDeviceStatus");
  auto buffer = fn<int32_t (*)(intptr_t, const char*, int32_t)>(perto_, "PTR_PrintBuffer");
  auto bar = fn<int32_t (*)(intptr_t, const char*, int32_t, int32_t, int32_t, int32_t)>(
      perto_, "PTR_PrintBarcode");
  ASSERT_TRUE(open && close && status && buffer && bar);
  intptr_t h = 0;
  EXPECT_EQ(open("ServUSB", &h), 0);
  EXPECT_EQ(h, intptr_t{12884902000});
  // An empty output text does not parse as a number, so the 7 below has to survive the failed
  // open.
  perto_.script("PTR_Open", "-40001;out=");
  intptr_t other = 7;
  EXPECT_EQ(open("ServSerial", &other), -40001);
  EXPECT_EQ(other, 7) << "no handle text, the cell is left";
  unsigned char byte = 0xFF;
  perto_.script("PTR_GetDeviceStatus", "0;out=4");
  EXPECT_EQ(status(h, &byte), 0);
  EXPECT_EQ(byte, 0x04);
  const char text[] = "L1\n\nL3\nnot sent";
  // Seven characters cover "L1\n\nL3\n" exactly, so "not sent" lies beyond the length and must not
  // reach the paper.
  EXPECT_EQ(buffer(h, text, 7), 0);
  EXPECT_EQ(bar(h, "012345", 64, 2, '1', 0), 0);
  perto_.script("PTR_PrintBuffer", "-50002");
  EXPECT_EQ(buffer(h, "refused\n", 8), -50002);
  EXPECT_EQ(close("ServUSB", &h), 0);
  EXPECT_EQ(read_file(path("PertoReceiptPrinter.paper")), "L1\n\nL3\n[barras ITF 012345]\n");
  const auto j = perto_.journal();
  EXPECT_EQ(j[0], "PTR_Open(\"ServUSB\", out)");
  // The character '1' is journaled as its code, 49, although the paper names it ITF.
  EXPECT_EQ(j[4], "PTR_PrintBarcode(12884902000, \"012345\", 64, 2, 49, 0)");
  // PTR_Open's journal shows "out" for its cell, but PTR_Close shows the handle read from it.
  EXPECT_EQ(j.back(), "PTR_Close(\"ServUSB\", 12884902000)");
}

}  // namespace
