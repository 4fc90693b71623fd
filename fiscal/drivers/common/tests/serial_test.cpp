// The serial drivers' port set-up and flush on a simulated port.
#include <stdlib.h>
#include <termios.h>

#include <string>

#include "helpers.hpp"
#include "vorn/ecfif.h"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"

namespace {

using vorn::plat::testing::SimSerialPort;

// Runs the shared port set-up and flush against a simulated line that the environment maps to
// COM7. The mapping, port number and speed must be in place before configura_serial, which takes
// the port and speed from the shared cells. TearDown closes the serial layer before it removes the
// mapping, then sets the cells to port 1 and 9600.
class SerialSetupCase : public drvtest::DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    setenv("VORNPLAT_COM7", "sim:drvcommon-serial", 1);
    *ECFIF_aponta_porta_serial() = 7;
    *ECFIF_aponta_veloc_serial() = SERIALPORT_VELOC_19200;
  }
  void TearDown() override {
    SERIALPORT_encerra_serial();
    unsetenv("VORNPLAT_COM7");
    *ECFIF_aponta_porta_serial() = 1;
    *ECFIF_aponta_veloc_serial() = SERIALPORT_VELOC_9600;
    DriverCase::TearDown();
  }
  static inline int traced_port = -1;
  static inline int traces = 0;
};

TEST_F(SerialSetupCase, ConfiguresOnceWithTheDriversStopBitsAndParity) {
  struct Row {
    int stop_bits, parity;
    bool two_stop, parity_on, odd;
  };
  // The expected flags show the coding: stop_bits 1 is one stop bit and 3 is two; parity 0 is
  // none, 1 is odd and 2 is even.
  for (const Row& r : {Row{1, 0, false, false, false}, Row{3, 2, true, true, false},
                       Row{1, 1, false, true, true}}) {
    SCOPED_TRACE(r.stop_bits * 10 + r.parity);
    SimSerialPort line("sim:drvcommon-serial");
    bool configured = false;
    int port = 0;
    traces = 0;
    vorn::drv::configura_serial(&configured, &port, r.stop_bits, r.parity, [](int p) {
      traced_port = p;
      ++traces;
    });
    EXPECT_TRUE(configured);
    EXPECT_EQ(port, 7);
    EXPECT_EQ(traces, 1);
    EXPECT_EQ(traced_port, 7);
    ASSERT_TRUE(line.applied().has_value());
    const termios t = *line.applied();
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ((t.c_cflag & CSIZE), static_cast<tcflag_t>(CS8));
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, r.two_stop);
    EXPECT_EQ((t.c_cflag & PARENB) != 0, r.parity_on);
    EXPECT_EQ((t.c_cflag & PARODD) != 0, r.odd);
    EXPECT_TRUE(line.dtr());
    EXPECT_TRUE(line.rts());
    // Counted after the first set-up, so the check holds however many opens that took.
    const int opens = line.open_count();
    // A configured port is left alone.
    vorn::drv::configura_serial(&configured, &port, r.stop_bits, r.parity, [](int) { ++traces; });
    EXPECT_EQ(line.open_count(), opens);
    EXPECT_EQ(traces, 1);
    // The next row begins with configured false and needs the port closed.
    nSERIALfecha_serial(7);
  }
}

TEST_F(SerialSetupCase, TheFlushDropsWhatTheLineHeld) {
  SimSerialPort line("sim:drvcommon-serial");
  bool configured = false;
  vorn::drv::configura_serial(&configured, nullptr, 1, 0);
  line.send("stale bytes");
  // Wait until the port's reader has queued them.
  for (int i = 0; i < 500 && line.pending() > 0; ++i) vorn::plat::time::sleep_ms(2);
  // An empty line only means the bytes were taken from it; the extra pause lets the reader finish
  // queuing them, so none arrives after the flush.
  vorn::plat::time::sleep_ms(20);
  vorn::drv::esvazia_serial(7);
  EXPECT_EQ(nSERIALleRX(7), -1);
  // A fresh byte must still get through after the flush. The loop runs the serial scheduler before
  // each read and sleeps 2 ms between tries, about one second at most.
  line.send("A");
  int b = -1;
  for (int i = 0; i < 500 && b < 0; ++i) {
    SERIALPORT_escalador();
    b = nSERIALleRX(7);
    if (b < 0) vorn::plat::time::sleep_ms(2);
  }
  EXPECT_EQ(b, 'A');
  nSERIALfecha_serial(7);
}

}  // namespace
