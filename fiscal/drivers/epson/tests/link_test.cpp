// The link layer without a printer: messages, framing in place, the reply
// state machine fed byte by byte, and the field walk.
#include "fixture.hpp"

using namespace eptest;

namespace {

// Copies the outgoing buffer by its length and not up to a NUL, since zero bytes are ordinary data
// in a frame.
std::string framed() {
  const fpep::SerialMessage& m = fpep::ps().out;
  return std::string(reinterpret_cast<const char*>(m.data), static_cast<std::size_t>(m.length));
}

// Builds and frames a message offline: no port is open, so sending stops
// at the first byte, after the frame was built in place.
std::string frame_of(const std::vector<std::string>& fields) {
  // Drops the fields of the message before; without it AddField() would append to them.
  fpep::ClearMessage();
  for (const auto& f : fields)
    EXPECT_EQ(fpep::AddField(reinterpret_cast<const unsigned char*>(f.data()),
                             static_cast<int>(f.size())),
              0);
  // The result is not looked at, because sending cannot succeed without a port. What counts is the
  // frame left in the buffer.
  fpep::SendMessage();
  return framed();
}

// The checksum as the link writes it: the low 16 bits of the byte sum in four upper-case hex
// digits. The bytes 02 81 41 03 add up to 199, so the text is "00C7". Summing as unsigned char
// matters, since a signed 0x81 would be subtracted.
std::string sum_hex(const std::string& s) {
  unsigned sum = 0;
  for (unsigned char c : s) sum += c;
  char d[5];
  std::snprintf(d, sizeof d, "%04X", sum & 0xFFFF);
  return d;
}

// Runs the link layer on its global state without a simulator. Tests of sending look at the buffer
// that framing leaves behind; tests of receiving arm the receiver and feed it bytes.
class Link : public ::testing::Test {
 protected:
  void SetUp() override {
    *ECFIF_aponta_porta_serial() = 16;  // a port nobody opens
    LogRecorder::install(0x01);
  }
};

TEST_F(Link, EveryEscapeByteIsStuffedWhereverItStands) {
  const int escaped[] = {0x02, 0x03, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
  for (int b : escaped) {
    const std::string one(1, static_cast<char>(b));
    // ESC goes in front and the byte itself stays unchanged, so ESC is sent as two ESCs.
    const std::string stuffed = "\x1B" + one;
    // In the command word, the extension word and a parameter.
    const std::string f = frame_of({one + "A", "B" + one, "x" + one + "y"});
    // Cuts off STX and the sequence byte in front, and ETX with the four checksum digits behind: 2
    // and 5 bytes, 7 in all.
    const std::string body = f.substr(2, f.size() - 7);
    // The FS between fields stands without an ESC, which is how it differs from an FS in the data.
    // The literals are split because a B right after \x1C would be read as a further hex digit.
    EXPECT_EQ(body, stuffed +
                        "A\x1C"
                        "B" +
                        stuffed + "\x1Cx" + stuffed + "y")
        << b;
    // The sum runs from STX to ETX over the bytes as sent, including the ESCs put in.
    EXPECT_EQ(f.substr(f.size() - 4), sum_hex(f.substr(0, f.size() - 4))) << b;
  }
  // The closest neighbours of the escaped ranges, and zero: these must pass without an ESC.
  for (int b : {0x00, 0x01, 0x04, 0x19}) {
    const std::string one(1, static_cast<char>(b));
    const std::string f = frame_of({one, one});
    EXPECT_EQ(f.substr(2, 3), one + "\x1C" + one) << b;
  }
}

TEST_F(Link, EmptyLastFieldEndsWithFsEtx) {
  // The second field is built with its length, as a plain literal would end at the first zero
  // byte.
  const std::string f = frame_of({"\x0A\x02", std::string("\0\0", 2), ""});
  // The last six bytes are FS, ETX and the four checksum digits. An empty field leaves nothing but
  // its FS.
  EXPECT_EQ(f.substr(f.size() - 6, 2), "\x1C\x03");
  EXPECT_EQ(f.substr(2, 4), "\x0A\x1B\x02\x1C");
}

TEST_F(Link, SequenceRunsFrom81ToFfAndResendsTakeTheNext) {
  std::vector<int> seen;
  // 0x81 to 0xFF are 127 values, so the 127th frame carries 0xFF and the 128th is back at 0x81.
  // The number must not run on to 0x80, which marks an intermediate reply on the receiving side.
  for (int i = 0; i < 128; ++i) seen.push_back(static_cast<unsigned char>(frame_of({"A"})[1]));
  EXPECT_EQ(seen[0], 0x81);
  EXPECT_EQ(seen[126], 0xFF);
  EXPECT_EQ(seen[127], 0x81);
  fpep::ResendMessage();
  // A resend counts as a new frame: it follows the 0x81 of the last send with 0x82, and the data
  // still begins right after it.
  EXPECT_EQ(static_cast<unsigned char>(framed()[1]), 0x82);
  EXPECT_EQ(framed().substr(2, 1), "A");
}

TEST_F(Link, FieldsThatDoNotFitLeaveTheMessageAlone) {
  fpep::ClearMessage();
  ASSERT_EQ(fpep::AddField(reinterpret_cast<const unsigned char*>("AB"), 2), 0);
  // A full copy of the message, so that the bytes as well as the length can be compared after the
  // refused field.
  const fpep::SerialMessage before = fpep::ps().out;
  // 2048 escape bytes stuff to 4097 bytes with their FS.
  const std::string all(2048, '\x1C');
  EXPECT_EQ(fpep::AddField(reinterpret_cast<const unsigned char*>(all.data()), 2048), 9);
  EXPECT_EQ(fpep::ps().out.length, before.length);
  // Compares the whole area, so a field that was partly stuffed before being refused would be
  // noticed too.
  EXPECT_EQ(std::memcmp(fpep::ps().out.data, before.data, sizeof before.data), 0);
  // The raw limit: 2048 bytes in all.
  const std::string plain(2046, 'A');
  // Together with "AB" this is exactly 2048 raw bytes and still fits; the single byte after it
  // does not. The refused field must not have been counted, or this one would fail.
  EXPECT_EQ(fpep::AddField(reinterpret_cast<const unsigned char*>(plain.data()), 2046), 0);
  EXPECT_EQ(fpep::AddField(reinterpret_cast<const unsigned char*>("Z"), 1), 9);
  // Through the adder the failure is 2.
  EXPECT_EQ(fpep::inicia_comando(0x0A02, 0), 0);
  EXPECT_EQ(fpep::AddF(all.data(), 2048), 2);
  EXPECT_TRUE(LogRecorder::has("AddF()=9"));
}

// One reply as it comes over the line and what the receiver must make of it. The fields are
// compared for complete replies only.
struct ReplyCase {
  const char* name;
  std::string wire;  // after the ACK
  int status;        // link status after the bytes
  std::vector<std::string> fields;
};

// Takes the text from the sequence byte to ETX, puts STX in front and appends a correct checksum,
// so a case built with it can fail for no other reason than its content.
std::string reply_wire(const std::string& body_after_stx) {
  const std::string f = "\x02" + body_after_stx;
  return f + sum_hex(f);
}

TEST_F(Link, RepliesDecodeWithOneEscapeRule) {
  // An ESC takes the next byte as data, whatever it is. In ESC ESC ETX the pair is one data ESC
  // and the ETX ends the reply; in ESC FS the FS joins the field instead of ending it. The bytes
  // of "Vector" add up to 300, or 0x012C, which is its checksum text.
  const ReplyCase cases[] = {
      {"Vector",
       bytes({0x02, 0x81, 0x00, 0x00, 0x1C, 0x00, 0x1B, 0x1B, 0x1C, 0x1C, 0x00, 0x00, 0x1C, 0x03,
              0x30, 0x31, 0x32, 0x43}),
       fpep::kComplete,
       {std::string("\0\0", 2), std::string("\0\x1B", 2), "", std::string("\0\0", 2), ""}},
      {"EscEscEtx",
       reply_wire("\x81"
                  "A\x1C"
                  "B\x1B\x1B\x03"),
       fpep::kComplete,
       {"A", "B\x1B"}},
      {"EscEscFs",
       reply_wire("\x81"
                  "A\x1B\x1B\x1C"
                  "B\x03"),
       fpep::kComplete,
       {"A\x1B", "B"}},
      {"EscapedFs",
       reply_wire("\x81"
                  "A\x1B\x1C"
                  "B\x03"),
       fpep::kComplete,
       {"A\x1C"
        "B"}},
      // A single ESC before ETX makes the ETX data: the reply never ends.
      {"EscEtx",
       reply_wire("\x81"
                  "A\x1B\x03"),
       fpep::kPending,
       {}},
      {"LowerCaseSum",
       "\x02\x81"
       "A\x03" +
           [] {
             // The sum is "00C7", so lowering its letter gives a text that differs from the right
             // one. A sum without letters would come out unchanged and test nothing.
             std::string d = sum_hex(
                 "\x02\x81"
                 "A\x03");
             for (auto& c : d) c = static_cast<char>(std::tolower(c));
             return d;
           }(),
       fpep::kProtocolError,
       {}},
      {"BadSum",
       "\x02\x81"
       "A\x03"
       "0000",
       fpep::kProtocolError,
       {}},
      {"NoStx",
       "\x81"
       "A\x03",
       fpep::kProtocolError,
       {}},
  };
  for (const auto& c : cases) {
    // Puts the receiver back to waiting for an ACK, so a reply left pending or broken by one case
    // does not spoil the next.
    arm_receiver();
    feed("\x06" + c.wire);
    EXPECT_EQ(fpep::LinkStatus(), c.status) << c.name;
    if (c.status != fpep::kComplete) continue;
    // The count is checked first and ends the test on a mismatch, so the walk below does not ask
    // for fields that are not there.
    ASSERT_EQ(fpep::CountFields(), static_cast<int>(c.fields.size())) << c.name;
    for (std::size_t n = 0; n < c.fields.size(); ++n)
      EXPECT_EQ(field(static_cast<int>(n) + 1), c.fields[n]) << c.name << " field " << n + 1;
  }
}

TEST_F(Link, NakOrNoiseInPlaceOfTheAckIsAProtocolError) {
  for (const std::string first : {"\x15", "\x55"}) {
    arm_receiver();
    feed(first);
    EXPECT_EQ(fpep::LinkStatus(), fpep::kProtocolError);
  }
}

TEST_F(Link, IntermediateReplyRestartsTheWait) {
  arm_receiver();
  // The sequence byte 0x80 marks an intermediate reply. Its checksum is right, yet the receiver
  // goes back to waiting for STX. The second reply is fed without an ACK, as one ACK covers both.
  feed("\x06" + reply_wire("\x80"
                           "X\x03"));
  EXPECT_EQ(fpep::LinkStatus(), fpep::kPending);
  EXPECT_EQ(fpep::ps().rx_state, fpep::kWaitStx);
  feed(
      reply_wire("\x81"
                 "Y\x03"));
  EXPECT_EQ(fpep::LinkStatus(), fpep::kComplete);
  // The data of the intermediate reply is gone: field 1 comes from the final one.
  EXPECT_EQ(field(1), "Y");
  EXPECT_TRUE(LogRecorder::has("(*)"));
}

TEST_F(Link, AnOversizeReplyStopsAtTheBuffer) {
  arm_receiver();
  // No ETX ever comes, so nothing but the limit of the receive area can end this reply. The write
  // position must stay inside it.
  feed("\x06\x02\x81" + std::string(5000, 'A'));
  EXPECT_EQ(fpep::LinkStatus(), fpep::kProtocolError);
  EXPECT_LT(fpep::ps().rx_pos, fpep::kAreaSize);
}

TEST_F(Link, GetFieldBounds) {
  arm_receiver();
  feed("\x06" + reply_wire("\x81"
                           "AB\x1C"
                           "CDEF\x03"));
  ASSERT_EQ(fpep::CountFields(), 2);
  unsigned char buf[8];
  // Set to a value other than zero, so the checks show that GetField() clears the length on
  // failure.
  int len = 7;
  EXPECT_EQ(fpep::GetField(0, buf, sizeof buf, &len), 11);
  EXPECT_EQ(len, 0);
  len = 7;
  EXPECT_EQ(fpep::GetField(3, buf, sizeof buf, &len), 11);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(fpep::GetField(2, buf, 4, &len), 14);  // 4 bytes and the NUL do not fit
  // "CDEF" needs five bytes with its NUL, so 5 is the smallest size that works, and the length
  // reported is 4 without the NUL.
  EXPECT_EQ(fpep::GetField(2, buf, 5, &len), 0);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(fpep::GetField(2, nullptr, 5, &len), 14);
  EXPECT_EQ(fpep::GetField(1, buf, 5, nullptr), 14);
  // GetF() takes the field number last and turns the inner code into 1; the 11 is kept in the log.
  EXPECT_EQ(fpep::GetF(buf, sizeof buf, &len, 9), 1);
  EXPECT_TRUE(LogRecorder::has("GetF9=11."));
}

// The filter's cases.
struct FilterCase {
  const char* name;
  std::string line;
  std::string after;
  int changes;
};

TEST(Filter, Cases) {
  const std::string word35(35, 'X');
  // Where a blank leaves, another takes its place: " AB 123" with its 35 letters is 42 characters
  // before and after. Without a spare blank the line grows, here from 41 to 42. With 30 letters
  // behind the number nothing is changed.
  const FilterCase cases[] = {
      {"Short", "AB 1" + std::string(27, 'X'), "AB 1" + std::string(27, 'X'), 0},
      {"GrowsWithoutBlanks", "AB 123" + word35, "AB 123 " + word35, 1},
      {"LosesLeadingBlank", " AB 123" + word35, "AB 123 " + word35, 1},
      {"LosesOneOfTheDoubleBlank", "A  B 12" + word35, "A B 12 " + word35, 1},
      {"DigitsOnlyAtTheStart", "123" + word35, "123" + word35, 0},
      {"ShortWordAfterNumber", "AB 123" + std::string(30, 'X'), "AB 123" + std::string(30, 'X'), 0},
  };
  for (const auto& c : cases) {
    // Zeroed and larger than the lines, so the copied text ends in a NUL and there is room for the
    // blank the filter puts in.
    char buf[128] = {};
    std::memcpy(buf, c.line.data(), c.line.size());
    EXPECT_EQ(FPEPSON_filtrou_linha(buf), c.changes) << c.name;
    EXPECT_EQ(std::string(buf), c.after) << c.name;
  }
  // A host line over 60 characters is left alone.
  std::string long_line = "AB 123" + std::string(55, 'X');
  ASSERT_EQ(long_line.size(), 61u);
  char buf[128] = {};
  std::memcpy(buf, long_line.data(), long_line.size());
  EXPECT_EQ(FPEPSON_filtrou_linha(buf), 0);
  EXPECT_EQ(std::string(buf), long_line);
  EXPECT_EQ(FPEPSON_filtrou_linha(nullptr), 0);
}

TEST(Filter, RepeatedApplicationIsBounded) {
  // Each pass separates one number; a line with many glued numbers stops at 10.
  char line[128];
  for (int rounds = 0; rounds < 3; ++rounds) {
    std::string s = "Q 9" + std::string(35, 'Z');
    // Fills the line anew in each round, so the first pass always meets a glued number and the
    // second meets the result.
    std::snprintf(line, sizeof line, "%s", s.c_str());
    const int first = FPEPSON_filtrou_linha(line);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(FPEPSON_filtrou_linha(line), 0);  // nothing glued remains
  }
  int total = 0;
  for (int i = 0; i < 12; ++i) total += fpep::filtra_linha_uma_vez(line);
  EXPECT_LE(total, 10);
}

}  // namespace
