// b64codec: standard vectors, every reachable status code, the streaming
// objects driven by hand, custom writers, and coreutils/openssl as peers.
#include "vorn/b64codec.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "src/whole.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::plat::testing::FailAllocation;
using vorn::testing::TempWorkDir;
using vorn::testing::write_file;

// Encodes into an unbounded std::string; the NUL the encoder writes is kept.
std::string encode(const std::string& bytes, int32_t line_len, int* rc_out = nullptr) {
  // Twice the input plus 16 covers the worst case, one group per line. Each 3 bytes then give 4
  // characters and a line feed, and one NUL follows: 1 byte gives at most 6 characters, and 18 are
  // there.
  std::vector<char> buf(bytes.size() * 2 + 16, '\x7f');
  const int rc = B64CODEC_codifica(buf.data(), static_cast<int32_t>(buf.size()), bytes.data(),
                                   static_cast<int32_t>(bytes.size()), line_len);
  if (rc_out) *rc_out = rc;
  // A failure returns the same empty string as an empty input, so a caller that must tell them
  // apart passes rc_out.
  if (rc != 0) return {};
  // The constructor stops at the first NUL, so the result's size is the length of the text alone.
  // Callers that need the full size the encoder writes add 1, as check_both_ways does.
  return std::string(buf.data());
}

std::string decode(const std::string& text, int* rc_out = nullptr) {
  // Decoded data is shorter than its text. The extra 4 also keep the size above 0 for an empty
  // text, because a size of 0 would mean no bound.
  std::vector<char> buf(text.size() + 4);
  int32_t count = -1;
  const int rc =
      B64CODEC_decodifica(buf.data(), static_cast<int32_t>(buf.size()), &count, text.c_str());
  if (rc_out) *rc_out = rc;
  if (rc != 0) return {};
  // Built from the count, since decoded bytes may hold a NUL and the decoder adds none: "AP/+"
  // starts with a zero byte.
  return std::string(buf.data(), count);
}

// ---------------------------------------------------------------------------
// Standard vectors and the documented edge cases of the encoder.

struct EncodeCase {
  std::string bytes;
  // Zero and negative values both mean no line breaks and no final line feed.
  int32_t line_len;
  std::string text;  // without the NUL
};

std::vector<EncodeCase> encode_cases() {
  const std::string sixty(60, 'x');
  // 60 'x' bytes: 20 groups "eHh4"; 19 per line at 75 or 76.
  std::string g19, g1 = "eHh4";
  // Nineteen groups are 76 characters. A line ends after the group that brings it to line_len or
  // beyond, so 75 gives the same 76-character lines as 76, and 5 gives lines of 8.
  for (int i = 0; i < 19; ++i) g19 += "eHh4";
  return {
      // RFC 4648, section 10
      {"", 0, ""},
      {"f", 0, "Zg=="},
      {"fo", 0, "Zm8="},
      {"foo", 0, "Zm9v"},
      {"foob", 0, "Zm9vYg=="},
      {"fooba", 0, "Zm9vYmE="},
      {"foobar", 0, "Zm9vYmFy"},
      {"abc", 0, "YWJj"},
      {"ab", 0, "YWI="},
      {"a", 0, "YQ=="},
      {std::string("\x00\xff\xfe", 3), 0, "AP/+"},
      {sixty, 76, g19 + "\n" + g1 + "\n"},
      {sixty, 75, g19 + "\n" + g1 + "\n"},
      {sixty, 0, g19 + g1},
      {sixty, -5, g19 + g1},
      {std::string(57, 'x'), 76, g19 + "\n"},  // a full last line: one final line feed
      {"", 76, ""},                            // no group, no line feed
      {"foobar", 1, "Zm9v\nYmFy\n"},           // one group per line
      {"foobar", 4, "Zm9v\nYmFy\n"},
      {"foobar", 5, "Zm9vYmFy\n"},  // two groups per line
  };
}

// Runs each row four ways: with exact room, one byte short, counting only, and decoded back. The
// filler 0x7f marks the bytes the encoder must leave alone.
TEST(B64Encode, VectorsAndLineBreaks) {
  for (const auto& c : encode_cases()) {
    SCOPED_TRACE("bytes=" + c.bytes + " line=" + std::to_string(c.line_len));
    const int32_t n = static_cast<int32_t>(c.text.size());
    // Exact room for the text and its NUL.
    std::vector<char> buf(n + 1 + 8, '\x7f');
    EXPECT_EQ(B64CODEC_codifica(buf.data(), n + 1, c.bytes.data(),
                                static_cast<int32_t>(c.bytes.size()), c.line_len),
              0);
    EXPECT_EQ(std::string(buf.data(), n), c.text);
    EXPECT_EQ(buf[n], '\0');
    EXPECT_EQ(buf[n + 1], '\x7f') << "wrote past the NUL";
    // One byte short: the NUL does not fit (a size of 0 is unbounded).
    if (n > 0) {
      std::vector<char> shorter(n + 8, '\x7f');
      EXPECT_EQ(B64CODEC_codifica(shorter.data(), n, c.bytes.data(),
                                  static_cast<int32_t>(c.bytes.size()), c.line_len),
                B64CODIF_BUFFER_CHEIO);
      // With size n the last index allowed is n - 1, so this byte must still hold the filler even
      // though the call fails.
      EXPECT_EQ(shorter[n], '\x7f');
    }
    // Unbounded size and count only.
    EXPECT_EQ(B64CODEC_codifica(nullptr, 0, c.bytes.data(), static_cast<int32_t>(c.bytes.size()),
                                c.line_len),
              0);
    // The text decodes back.
    int rc = -1;
    EXPECT_EQ(decode(c.text, &rc), c.bytes);
    EXPECT_EQ(rc, 0);
  }
}

TEST(B64Encode, NegativeOrNullInputIsEmpty) {
  char buf[4] = {'\x7f', '\x7f', '\x7f', '\x7f'};
  EXPECT_EQ(B64CODEC_codifica(buf, 4, "abc", -3, 0), 0);
  EXPECT_EQ(buf[0], '\0');
  // Overwrites the NUL left by the first call, so the next check proves that the second call wrote
  // its own.
  buf[0] = 'x';
  EXPECT_EQ(B64CODEC_codifica(buf, 4, nullptr, 3, 0), 0);
  EXPECT_EQ(buf[0], '\0');
  // No room at all, not even for the NUL.
  EXPECT_EQ(B64CODEC_codifica(buf, 0 + 1, "a", 1, 0), B64CODIF_BUFFER_CHEIO);
}

// ---------------------------------------------------------------------------
// Whole-buffer decoding.

struct DecodeCase {
  // Ends at its first NUL, as the decoder reads it; the result is a std::string with an explicit
  // length because it can contain zero bytes.
  const char* text;
  int rc;
  std::string bytes;  // when rc == 0
};

// A group is complete at four characters, pads included, and skipped characters do not count.
// "YW=" stops at three and is incomplete, while in "YWI=YQ" the second Y comes after a pad and is
// refused before the end is reached.
TEST(B64Decode, Table) {
  const DecodeCase cases[] = {
      {"", 0, ""},
      {"Zg==", 0, "f"},
      {"Zm8=", 0, "fo"},
      {"Zm9v", 0, "foo"},
      {"Zm9vYg==", 0, "foob"},
      {"Zm9vYmE=", 0, "fooba"},
      {"Zm9vYmFy", 0, "foobar"},
      {"YW\nJj", 0, "abc"},
      {" Y W J j ", 0, "abc"},
      {"YW\r\nJj\r\n", 0, "abc"},
      {"Y\xe1WJ\x80j-_*", 0, "abc"},  // outside the alphabet: skipped
      {"YQ===", 0, "a"},              // a third = is skipped
      {"YQ== \n=", 0, "a"},
      {"AP/+", 0, std::string("\x00\xff\xfe", 3)},
      {"YW=", B64DECOD_GRUPO_INCOMPLETO, ""},
      {"YWJ", B64DECOD_GRUPO_INCOMPLETO, ""},
      {"Y", B64DECOD_GRUPO_INCOMPLETO, ""},
      {"====", B64DECOD_GRUPO_INCOMPLETO, ""},
      {"YQ==YQ==", B64DECOD_DADO_APOS_PAD, ""},
      {"YWI=YQ", B64DECOD_DADO_APOS_PAD, ""},
      {"Y=Jj", B64DECOD_DADO_APOS_PAD, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char buf[16];
    std::memset(buf, 0x7f, sizeof buf);
    // A value no decode can produce, so an untouched count is told apart from a stored one.
    int32_t count = -7;
    EXPECT_EQ(B64CODEC_decodifica(buf, sizeof buf, &count, c.text), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(count, static_cast<int32_t>(c.bytes.size()));
      EXPECT_EQ(std::string(buf, c.bytes.size()), c.bytes);
      EXPECT_EQ(buf[c.bytes.size()], '\x7f') << "no NUL is added";
    } else {
      EXPECT_EQ(count, -7) << "the count is stored only on success";
    }
  }
}

TEST(B64Decode, BoundedDestination) {
  char buf[4] = {'\x7f', '\x7f', '\x7f', '\x7f'};
  int32_t count = -7;
  // Three bytes come out of "YWJj", so a size of 2 fails on the third. The bytes before the bound
  // may already be written, and only buf[2] is checked for being untouched.
  EXPECT_EQ(B64CODEC_decodifica(buf, 2, &count, "YWJj"), B64DECOD_BUFFER_CHEIO);
  EXPECT_EQ(count, -7);
  EXPECT_EQ(buf[2], '\x7f');
  EXPECT_EQ(B64CODEC_decodifica(buf, 3, &count, "YWJj"), 0);
  EXPECT_EQ(count, 3);
  // Null count variable and null destination (count only) are accepted.
  EXPECT_EQ(B64CODEC_decodifica(buf, 3, nullptr, "YWJj"), 0);
  EXPECT_EQ(B64CODEC_decodifica(nullptr, 0, &count, "Zm9vYmFy"), 0);
  EXPECT_EQ(count, 6);
  // The bound holds without a destination too: the text gives 6 bytes and the size allows 5.
  EXPECT_EQ(B64CODEC_decodifica(nullptr, 5, &count, "Zm9vYmFy"), B64DECOD_BUFFER_CHEIO);
}

TEST(B64Codes, NoMemoryForTheObjects) {
  {
    FailAllocation fail(1);
    // Even a count-only call for a single byte allocates, and the failure comes back as the status
    // code.
    EXPECT_EQ(B64CODEC_codifica(nullptr, 0, "a", 1, 0), B64CODIF_SEM_MEMORIA);
  }
  {
    FailAllocation fail(1);
    int32_t count = -7;
    EXPECT_EQ(B64CODEC_decodifica(nullptr, 0, &count, "YQ=="), B64DECOD_SEM_MEMORIA);
    EXPECT_EQ(count, -7);
  }
  {
    FailAllocation fail(1);
    // Starts as a non-null value that is not dereferenced, so the check below proves that a failed
    // creation stores null.
    VB64CODIF* e = reinterpret_cast<VB64CODIF*>(1);
    EXPECT_EQ(VB64CODIF_cria(&e, 0), B64CODIF_SEM_MEMORIA);
    EXPECT_EQ(e, nullptr);
  }
  {
    FailAllocation fail(1);
    VB64DECOD* d = reinterpret_cast<VB64DECOD*>(1);
    EXPECT_EQ(VB64DECOD_cria(&d), B64DECOD_SEM_MEMORIA);
    EXPECT_EQ(d, nullptr);
  }
  // A null place for the result gives the same code as a failed allocation. The destroy calls
  // accept null, which lets an owner clean up without checking whether creation worked.
  EXPECT_EQ(VB64CODIF_cria(nullptr, 0), B64CODIF_SEM_MEMORIA);
  EXPECT_EQ(VB64DECOD_cria(nullptr), B64DECOD_SEM_MEMORIA);
  VB64CODIF_destroi(nullptr);
  VB64DECOD_destroi(nullptr);
  EXPECT_EQ(VB64DECOD_tot_decodificados(nullptr), 0);
}

// ---------------------------------------------------------------------------
// The streaming objects driven by hand.

// Collects the output; optionally answers `code` at position `stop_at`.
struct Sink {
  std::string out;
  // Positions start at 0, so -1 matches none and the sink accepts everything.
  int32_t stop_at = -1;
  int code = 0;
  // Counts refused bytes as well as accepted ones.
  int calls = 0;
  int32_t max_position = -1;
};

// Refuses before storing, so a refused byte leaves `out` as it was and the same position can be
// offered again. The size is ignored; the only limit is stop_at.
int VR_STDCALL sink_writer(int32_t position, int32_t byte, void* dest, int32_t) {
  auto* s = static_cast<Sink*>(dest);
  ++s->calls;
  if (position == s->stop_at) return s->code;
  // Holds only if one Sink follows one stream from its first byte, since the length collected so
  // far is the position expected next.
  EXPECT_EQ(position, static_cast<int32_t>(s->out.size())) << "positions run on from 0";
  s->out.push_back(static_cast<char>(byte));
  return 0;
}

// Counts only: the destination is null, positions give the length.
int32_t g_count_max = -1;
// The running maximum is a global because the destination has to be null and leaves the writer no
// place for state. A test resets it to -1 before each run.
int VR_STDCALL counting_writer(int32_t position, int32_t, void* dest, int32_t) {
  EXPECT_EQ(dest, nullptr);
  if (position > g_count_max) g_count_max = position;
  return 0;
}

// Owns one encoder for a scope. If creation fails the pointer stays null, which the destroy call
// accepts.
struct Encoder {
  VB64CODIF* o = nullptr;
  explicit Encoder(int32_t line_len) { EXPECT_EQ(VB64CODIF_cria(&o, line_len), 0); }
  ~Encoder() { VB64CODIF_destroi(o); }
};
struct Decoder {
  VB64DECOD* o = nullptr;
  Decoder() { EXPECT_EQ(VB64DECOD_cria(&o), 0); }
  ~Decoder() { VB64DECOD_destroi(o); }
};

// Walks one encoder through its whole life: idle, collecting, block pending, and ended. A pending
// block has to be saved before anything more is fed, and a refused byte is not consumed, so 'b' is
// fed a second time after the save.
TEST(B64Stream, EncoderStates) {
  Encoder e(0);
  Sink s;
  EXPECT_EQ(VB64CODIF_salva_bloco(e.o, sink_writer, &s, 0), 0) << "nothing ready, nothing written";
  EXPECT_EQ(s.calls, 0);
  EXPECT_EQ(VB64CODIF_trata_um_byte(e.o, 'f'), B64CODIF_MAIS);
  EXPECT_EQ(VB64CODIF_trata_um_byte(e.o, 'o'), B64CODIF_MAIS);
  EXPECT_EQ(VB64CODIF_trata_um_byte(e.o, 'o'), B64CODIF_BLOCO_PRONTO);
  // The block was not saved: the next byte (and the end) are refused.
  EXPECT_EQ(VB64CODIF_trata_um_byte(e.o, 'b'), B64CODIF_BLOCO_NAO_SALVO);
  EXPECT_EQ(VB64CODIF_trata_um_byte(e.o, -1), B64CODIF_BLOCO_NAO_SALVO);
  EXPECT_EQ(VB64CODIF_salva_bloco(e.o, sink_writer, &s, 0), 0);
  EXPECT_EQ(s.out, "Zm9v");
  EXPECT_EQ(VB64CODIF_trata_um_byte(e.o, 'b'), B64CODIF_MAIS);
  // The end pads the partial group with zero bytes.
  EXPECT_EQ(VB64CODIF_trata_um_byte(e.o, -1), B64CODIF_BLOCO_PRONTO);
  EXPECT_EQ(VB64CODIF_salva_bloco(e.o, sink_writer, &s, 0), 0);
  // Eight characters and the NUL came out, the NUL in the same block as the padded group. The
  // explicit length 9 keeps that NUL in the expected string.
  EXPECT_EQ(s.out, std::string("Zm9vYg==\0", 9));
  // All done: the end answers 0, later bytes are ignored.
  EXPECT_EQ(VB64CODIF_trata_um_byte(e.o, -1), 0);
  EXPECT_EQ(VB64CODIF_trata_um_byte(e.o, 'x'), 0);
  EXPECT_EQ(VB64CODIF_salva_bloco(e.o, sink_writer, &s, 0), 0);
  EXPECT_EQ(s.out.size(), 9u);
}

// Three input bytes fill a group exactly, so that block is saved before the end is known. The end
// therefore has to produce a second block with only the line feed and the NUL.
TEST(B64Stream, EncoderTerminatorIsItsOwnBlock) {
  Encoder e(4);
  Sink s;
  // The cast keeps a char of value -1 from looking like the end of input. The answers are ignored
  // here: the third byte leaves the block ready for the save below.
  for (char c : std::string("abc")) VB64CODIF_trata_um_byte(e.o, static_cast<unsigned char>(c));
  EXPECT_EQ(VB64CODIF_salva_bloco(e.o, sink_writer, &s, 0), 0);
  EXPECT_EQ(s.out, "YWJj");
  EXPECT_EQ(VB64CODIF_trata_um_byte(e.o, -1), B64CODIF_BLOCO_PRONTO)
      << "line feed and NUL still to write";
  EXPECT_EQ(VB64CODIF_salva_bloco(e.o, sink_writer, &s, 0), 0);
  EXPECT_EQ(s.out, std::string("YWJj\n\0", 6));
  EXPECT_EQ(VB64CODIF_trata_um_byte(e.o, -1), 0);
}

TEST(B64Stream, EncoderByteValues) {
  // Only -1 ends the input; other values give their low 8 bits.
  Encoder e(0);
  Sink s;
  // The three values reduce to 00, FE and FF. Split into six bits they are 0, 15, 59 and 63, which
  // are the characters A, P, 7 and /.
  EXPECT_EQ(VB64CODIF_trata_um_byte(e.o, 0x100), B64CODIF_MAIS);
  EXPECT_EQ(VB64CODIF_trata_um_byte(e.o, -2), B64CODIF_MAIS);
  EXPECT_EQ(VB64CODIF_trata_um_byte(e.o, 255), B64CODIF_BLOCO_PRONTO);
  EXPECT_EQ(VB64CODIF_salva_bloco(e.o, sink_writer, &s, 0), 0);
  EXPECT_EQ(s.out, "AP7/");
  EXPECT_EQ(VB64CODIF_trata_um_byte(nullptr, 1), B64CODIF_SEM_MEMORIA);
  EXPECT_EQ(VB64CODIF_salva_bloco(nullptr, sink_writer, &s, 0), B64CODIF_SEM_MEMORIA);
}

// Follows one decoder through two groups and shows that refusals do not disturb its state: after
// each refused call the group goes on from where it stood.
TEST(B64Stream, DecoderStates) {
  Decoder d;
  Sink s;
  EXPECT_EQ(VB64DECOD_salva_bloco(d.o, sink_writer, &s, 0), 0);
  EXPECT_EQ(VB64DECOD_trata_um_caracter(d.o, 'Y'), B64DECOD_MAIS);
  EXPECT_EQ(VB64DECOD_trata_um_caracter(d.o, '\n'), B64DECOD_MAIS);
  EXPECT_EQ(VB64DECOD_trata_um_caracter(d.o, 'W'), B64DECOD_MAIS);
  EXPECT_EQ(VB64DECOD_trata_um_caracter(d.o, 'J'), B64DECOD_MAIS);
  EXPECT_EQ(VB64DECOD_trata_um_caracter(d.o, 'j'), B64DECOD_BLOCO_PRONTO);
  // Not saved: data, padding, skipped characters and the end are refused.
  EXPECT_EQ(VB64DECOD_trata_um_caracter(d.o, 'Y'), B64DECOD_BLOCO_NAO_SALVO);
  EXPECT_EQ(VB64DECOD_trata_um_caracter(d.o, '='), B64DECOD_BLOCO_NAO_SALVO);
  EXPECT_EQ(VB64DECOD_trata_um_caracter(d.o, 0), B64DECOD_BLOCO_NAO_SALVO);
  EXPECT_EQ(VB64DECOD_salva_bloco(d.o, sink_writer, &s, 0), 0);
  EXPECT_EQ(s.out, "abc");
  EXPECT_EQ(VB64DECOD_tot_decodificados(d.o), 3);
  EXPECT_EQ(VB64DECOD_trata_um_caracter(d.o, 'Y'), B64DECOD_MAIS);
  EXPECT_EQ(VB64DECOD_trata_um_caracter(d.o, 'Q'), B64DECOD_MAIS);
  // The end comes with two characters in the group. The error does not reset them, so the pads
  // that follow can still complete "YQ==".
  EXPECT_EQ(VB64DECOD_trata_um_caracter(d.o, 0), B64DECOD_GRUPO_INCOMPLETO);
  EXPECT_EQ(VB64DECOD_trata_um_caracter(d.o, '='), B64DECOD_MAIS);
  // Refused because a pad has been seen, but the pad still counts, and the next one completes the
  // group.
  EXPECT_EQ(VB64DECOD_trata_um_caracter(d.o, 'A'), B64DECOD_DADO_APOS_PAD);
  EXPECT_EQ(VB64DECOD_trata_um_caracter(d.o, '='), B64DECOD_BLOCO_PRONTO);
  EXPECT_EQ(VB64DECOD_salva_bloco(d.o, sink_writer, &s, 0), 0);
  // Y is 24 and Q is 16, so the byte is 24 * 4 + 16 / 16 = 97, the letter a.
  EXPECT_EQ(s.out, "abca");
  // Third and further = are skipped; data after padding stays refused.
  EXPECT_EQ(VB64DECOD_trata_um_caracter(d.o, '='), B64DECOD_MAIS);
  EXPECT_EQ(VB64DECOD_trata_um_caracter(d.o, '='), B64DECOD_MAIS);
  EXPECT_EQ(VB64DECOD_trata_um_caracter(d.o, 'Q'), B64DECOD_DADO_APOS_PAD);
  EXPECT_EQ(VB64DECOD_trata_um_caracter(d.o, ' '), B64DECOD_MAIS);
  // Once the padded group is saved, the end is answered with 0; the total is 3 bytes from the
  // first group and 1 from the second.
  EXPECT_EQ(VB64DECOD_trata_um_caracter(d.o, 0), 0);
  EXPECT_EQ(VB64DECOD_tot_decodificados(d.o), 4);
  EXPECT_EQ(VB64DECOD_trata_um_caracter(nullptr, 'A'), B64DECOD_SEM_MEMORIA);
  EXPECT_EQ(VB64DECOD_salva_bloco(nullptr, sink_writer, &s, 0), B64DECOD_SEM_MEMORIA);
}

TEST(B64Stream, DecoderSignedCharacters) {
  // A signed char above 0x7F arrives negative and is skipped.
  Decoder d;
  // Here -1 is just another skipped character, unlike in the encoder: the decoder's end of input
  // is 0.
  for (int c : std::vector<int>{-31, -1, -128, 300, 'Z', 'g', '=', '='}) {
    const int rc = VB64DECOD_trata_um_caracter(d.o, c);
    // The second pad completes the group; leaving the loop keeps the block pending for the save
    // below.
    if (rc == B64DECOD_BLOCO_PRONTO) break;
    EXPECT_EQ(rc, B64DECOD_MAIS) << c;
  }
  Sink s;
  EXPECT_EQ(VB64DECOD_salva_bloco(d.o, sink_writer, &s, 0), 0);
  EXPECT_EQ(s.out, "f");
}

TEST(B64Writers, RefusedByteIsWrittenAgainOnRetry) {
  // A writer that refuses a byte leaves the block pending; saving again
  // resumes at that byte, so nothing is lost or doubled.
  {
    Encoder e(0);
    Sink s;
    // Positions 0 and 1 take "Zm", then position 2 is refused. The second save starts again at
    // position 2, which sink_writer confirms by comparing it with the length already collected.
    s.stop_at = 2;
    s.code = 777;
    for (char c : std::string("foo")) VB64CODIF_trata_um_byte(e.o, static_cast<unsigned char>(c));
    EXPECT_EQ(VB64CODIF_salva_bloco(e.o, sink_writer, &s, 0), 777);
    EXPECT_EQ(VB64CODIF_trata_um_byte(e.o, 'b'), B64CODIF_BLOCO_NAO_SALVO);
    s.stop_at = -1;
    EXPECT_EQ(VB64CODIF_salva_bloco(e.o, sink_writer, &s, 0), 0);
    EXPECT_EQ(s.out, "Zm9v");
  }
  {
    Decoder d;
    Sink s;
    s.stop_at = 1;
    s.code = 778;
    for (char c : std::string("Zm9v")) VB64DECOD_trata_um_caracter(d.o, c);
    EXPECT_EQ(VB64DECOD_salva_bloco(d.o, sink_writer, &s, 0), 778);
    // The total counts the bytes the writer accepted, not those decoded into the block: three are
    // decoded, one is through.
    EXPECT_EQ(VB64DECOD_tot_decodificados(d.o), 1) << "bytes already written stay counted";
    s.stop_at = -1;
    EXPECT_EQ(VB64DECOD_salva_bloco(d.o, sink_writer, &s, 0), 0);
    EXPECT_EQ(s.out, "foo");
    EXPECT_EQ(VB64DECOD_tot_decodificados(d.o), 3);
  }
}

TEST(B64Writers, CountingWriterGivesTheExactLength) {
  // A fixed seed makes a failing case repeatable.
  std::mt19937 rng(20261216);
  // 57 bytes are 19 groups, one full line at 76, so 56, 57 and 58 lie on both sides of a line
  // break.
  for (int32_t n : {0, 1, 2, 3, 56, 57, 58, 1000, 4099}) {
    for (int32_t line : {0, 64, 76}) {
      SCOPED_TRACE(std::to_string(n) + "/" + std::to_string(line));
      std::string bytes(n, '\0');
      for (auto& b : bytes) b = static_cast<char>(rng());
      const std::string real = encode(bytes, line);
      // Starts below any position, because an empty input still writes its NUL at position 0 and
      // must give a maximum of 0.
      g_count_max = -1;
      EXPECT_EQ(vorn::b64::encode_all(bytes.data(), n, line, counting_writer, nullptr, 0), 0);
      // Positions 0..len: the text and its NUL.
      EXPECT_EQ(g_count_max, static_cast<int32_t>(real.size()));
    }
  }
}

TEST(B64Writers, StopCodesEndTheWholeCallsWithSuccess) {
  // The position at which the sink answers, the code it answers with, and the result expected from
  // the whole call.
  struct Case {
    int32_t stop_at;
    int code;
    int rc;
  };
  // Encoder: "Zm9vYmFy" + NUL.
  for (const Case& c : {Case{5, B64CODIF_PARE, 0}, Case{0, B64CODIF_PARE, 0}, Case{5, 4242, 4242},
                        Case{8, B64CODIF_BUFFER_CHEIO, B64CODIF_BUFFER_CHEIO},
                        Case{5, B64DECOD_PARE, B64DECOD_PARE}}) {
    SCOPED_TRACE(c.code);
    Sink s;
    s.stop_at = c.stop_at;
    s.code = c.code;
    // Only the encoder's own stop code turns into 0. The decoder's stop code and any other code
    // come back unchanged. Position 8 is the NUL, so that case fails with all eight characters
    // already out.
    EXPECT_EQ(vorn::b64::encode_all("foobar", 6, 0, sink_writer, &s, 0), c.rc);
    EXPECT_EQ(s.out, std::string("Zm9vYmFy").substr(0, c.stop_at));
  }
  // Decoder: "foobar"; the count is stored on success only.
  for (const Case& c : {Case{4, B64DECOD_PARE, 0}, Case{0, B64DECOD_PARE, 0}, Case{4, 4243, 4243},
                        Case{4, B64CODIF_PARE, B64CODIF_PARE}}) {
    SCOPED_TRACE(c.code);
    Sink s;
    s.stop_at = c.stop_at;
    s.code = c.code;
    int32_t count = -7;
    EXPECT_EQ(vorn::b64::decode_all("Zm9vYmFy", &count, sink_writer, &s, 0), c.rc);
    EXPECT_EQ(s.out, std::string("foobar").substr(0, c.stop_at));
    // After a stop the count is the number of bytes accepted, which equals stop_at because
    // positions start at 0. Stopping at 0 is still a success with a count of 0.
    EXPECT_EQ(count, c.rc == 0 ? c.stop_at : -7);
  }
}

// ---------------------------------------------------------------------------
// The whole-buffer calls against the streaming objects with the buffer
// writers: the same bytes (those past the cut untouched too) and codes, for
// every destination size.

struct Outcome {
  int rc;
  // Stays 0 for the encoder, which reports no count, so it does not affect those comparisons.
  int32_t count;
  // Holds the whole allocation, filler included, so comparing it also finds bytes written past the
  // end or past the bound.
  std::vector<char> buf;
  bool operator==(const Outcome&) const = default;
};

// `size` is the bound told to the encoder and `room` the memory really there. Keeping them apart
// lets a write beyond the bound land inside the buffer and show up in the comparison.
Outcome encode_whole(const std::string& bytes, int32_t line_len, int32_t size, std::size_t room,
                     bool null_dest) {
  Outcome o{0, 0, std::vector<char>(room, '\x7f')};
  o.rc = B64CODEC_codifica(null_dest ? nullptr : o.buf.data(), size, bytes.data(),
                           static_cast<int32_t>(bytes.size()), line_len);
  return o;
}

// Starts from the same filler and values as encode_whole, so any difference comes from the two
// encoders.
Outcome encode_stream(const std::string& bytes, int32_t line_len, int32_t size, std::size_t room,
                      bool null_dest) {
  Outcome o{0, 0, std::vector<char>(room, '\x7f')};
  o.rc = vorn::b64::encode_all(bytes.data(), static_cast<int32_t>(bytes.size()), line_len,
                               vorn::b64::encoder_buffer_writer, null_dest ? nullptr : o.buf.data(),
                               size);
  return o;
}

Outcome decode_whole(const std::string& text, int32_t size, std::size_t room, bool null_dest) {
  // The count starts at -7 here and in decode_stream, so a failed decode compares equal only if
  // both leave it untouched.
  Outcome o{0, -7, std::vector<char>(room, '\x7f')};
  o.rc = B64CODEC_decodifica(null_dest ? nullptr : o.buf.data(), size, &o.count, text.c_str());
  return o;
}

Outcome decode_stream(const std::string& text, int32_t size, std::size_t room, bool null_dest) {
  Outcome o{0, -7, std::vector<char>(room, '\x7f')};
  o.rc = vorn::b64::decode_all(text.c_str(), &o.count, vorn::b64::decoder_buffer_writer,
                               null_dest ? nullptr : o.buf.data(), size);
  return o;
}

std::string random_bytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (auto& b : s) b = static_cast<char>(rng());
  return s;
}

// Text a decoder meets: data characters mostly, with line breaks, blanks,
// pads, bytes above 127 and other characters at random places.
std::string noisy_text(std::mt19937& rng, const std::string& clean) {
  // The = is listed twice and so is drawn twice as often. 'A' and '/' are data characters: they
  // shift the groups after them, so the text may decode to other bytes or to an error.
  static const char kNoise[] = {'\n', '\r', ' ', '=', '=', '*', '-', '\x80', '\xff', 'A', '/'};
  std::string out;
  for (char c : clean) {
    // About one character in 23 gets noise in front of it. The array has no closing NUL, so its
    // sizeof is the number of characters to draw from.
    if (rng() % 23 == 0) out += kNoise[rng() % sizeof kNoise];
    out += c;
  }
  return out;
}

// Every size from 0 to the exact fit + 1 (0 is unbounded), and null
// destinations bounded and not.
template <typename Run>
void every_size(int64_t fit, std::size_t room, Run run, const std::vector<int64_t>& only = {}) {
  // An empty list means the full range. A failed ASSERT inside `run` leaves only that one call, so
  // the loops go on and the tests check HasFatalFailure afterwards.
  std::vector<int64_t> sizes = only;
  if (sizes.empty())
    for (int64_t s = 0; s <= fit + 1; ++s) sizes.push_back(s);
  for (int64_t s : sizes) {
    SCOPED_TRACE("size " + std::to_string(s));
    run(static_cast<int32_t>(s), room, false);
  }
  // For a fit of 0 the second value is -1 and is dropped.
  for (int64_t s : {int64_t{0}, fit - 1, fit, fit + 1})
    if (s >= 0) run(static_cast<int32_t>(s), room, true);
}

// Picks sizes where the result is likely to change: the first six, those from ten below the fit to
// one above it, and four random ones below it. The fit must be at least 1, because it is the
// divisor of the remainder.
std::vector<int64_t> sizes_near(int64_t fit, std::mt19937& rng) {
  std::vector<int64_t> out;
  for (int64_t s = 0; s < 6; ++s) out.push_back(s);
  // Starting no lower than 6 avoids repeating the first loop's sizes when the fit is small.
  for (int64_t s = std::max<int64_t>(6, fit - 10); s <= fit + 1; ++s) out.push_back(s);
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<int64_t>(rng() % static_cast<uint64_t>(fit)));
  return out;
}

void check_both_ways(const std::string& bytes, int32_t line, std::mt19937& rng, bool all_sizes) {
  const std::string text = encode(bytes, line);
  // The encoder also writes a NUL, so the smallest size that fits is one more than the text.
  const int64_t fit = static_cast<int64_t>(text.size()) + 1;
  const std::size_t room = static_cast<std::size_t>(fit) + 8;
  every_size(
      fit, room,
      [&](int32_t size, std::size_t r, bool null_dest) {
        const Outcome whole = encode_whole(bytes, line, size, r, null_dest);
        ASSERT_EQ(whole, encode_stream(bytes, line, size, r, null_dest))
            << "encode rc " << whole.rc;
      },
      all_sizes ? std::vector<int64_t>{} : sizes_near(fit, rng));
  // The decoder adds no NUL, so the byte count is the fit. It can be 0, which sizes_near cannot
  // divide by, so lengths below 2 take the full range instead.
  const int64_t out_fit = static_cast<int64_t>(bytes.size());
  for (const std::string& t : {text, noisy_text(rng, text)}) {
    every_size(
        out_fit, bytes.size() + 8,
        [&](int32_t size, std::size_t r, bool null_dest) {
          const Outcome whole = decode_whole(t, size, r, null_dest);
          ASSERT_EQ(whole, decode_stream(t, size, r, null_dest)) << "decode rc " << whole.rc;
        },
        all_sizes || out_fit < 2 ? std::vector<int64_t>{} : sizes_near(out_fit, rng));
  }
}

TEST(B64Block, AgreesWithTheStreamingObjectsAtEverySize) {
  std::mt19937 rng(1110);
  for (int32_t line : {0, 1, 4, 76, 80}) {
    for (std::size_t n = 0; n <= 300; ++n) {
      SCOPED_TRACE("line " + std::to_string(line) + " length " + std::to_string(n));
      check_both_ways(random_bytes(rng, n), line, rng, true);
      // The ASSERT is in a lambda and does not end this test, so the loops have to stop
      // themselves.
      if (HasFatalFailure()) return;
    }
  }
}

TEST(B64Block, AgreesWithTheStreamingObjectsOnLargeInputs) {
  std::mt19937 rng(1111);
  for (int32_t line : {0, 1, 4, 76, 80}) {
    // None of these lengths is a multiple of 3, so each text ends in a padded group. Every size
    // means a full run, so trying them all would grow with the square of the length; sizes_near
    // keeps it to a few.
    for (std::size_t n : {std::size_t{4099}, std::size_t{65537}, std::size_t{300002}}) {
      SCOPED_TRACE("line " + std::to_string(line) + " length " + std::to_string(n));
      check_both_ways(random_bytes(rng, n), line, rng, false);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(B64Block, DecoderTextsThatEndInErrors) {
  // Pads, data after pads, groups cut by the end, noise everywhere, with
  // every destination size: the codes and the bytes written before them.
  std::mt19937 rng(4648);
  // The three = signs make pads frequent enough to give many incomplete groups and much data after
  // pads.
  static const char kChars[] = "ABCDwxyz0189+/===\n \r*\x80\xfe";
  for (int i = 0; i < 3000; ++i) {
    std::string t(rng() % 40, '\0');
    // Leaves out the literal's closing NUL, which would end the text early for both decoders.
    for (auto& c : t) c = kChars[rng() % (sizeof kChars - 1)];
    SCOPED_TRACE("text '" + t + "'");
    // The text's own length is used as the fit. Four characters give at most 3 bytes, so the range
    // runs from too small to more than enough.
    every_size(static_cast<int64_t>(t.size()), t.size() + 8,
               [&](int32_t size, std::size_t r, bool null_dest) {
                 ASSERT_EQ(decode_whole(t, size, r, null_dest),
                           decode_stream(t, size, r, null_dest));
               });
    if (HasFatalFailure()) return;
  }
}

// ---------------------------------------------------------------------------
// coreutils base64 and openssl as peers.

using RunResult = vorn::testing::CommandResult;

RunResult run(const std::string& cmd) { return vorn::testing::run_command(cmd); }

class B64Peers : public TempWorkDir {};

TEST_F(B64Peers, CoreutilsAndOpensslAgreeBothWays) {
  std::mt19937 rng(4648);
  // The small sizes cover every remainder by 3, and the others lie around a full 76-character line
  // and around larger round sizes. The random ones below add lengths from 0 to 10240.
  std::vector<int32_t> sizes = {0,  1,  2,  3,  4,  5,    56,   57,   58,
                                59, 60, 75, 76, 77, 1023, 4096, 10240};
  for (int i = 0; i < 8; ++i) sizes.push_back(static_cast<int32_t>(rng() % 10241));
  const std::string in = path("in.bin");
  const std::string ours0 = path("ours0.txt");
  const std::string ours76 = path("ours76.txt");
  for (int32_t n : sizes) {
    SCOPED_TRACE("size " + std::to_string(n));
    std::string bytes(n, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    ASSERT_TRUE(write_file(in, bytes));
    const std::string e0 = encode(bytes, 0);
    const std::string e76 = encode(bytes, 76);

    // Wrapping is off and no final line feed is printed, which matches a line_len of 0.
    RunResult r = run("base64 -w 0 '" + in + "'");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(e0, r.out);
    r = run("base64 -w 76 '" + in + "'");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(e76, r.out);
    // The peer's line feeds stay in the text, so this also tests that the decoder skips them.
    EXPECT_EQ(decode(r.out), bytes);
    r = run("openssl base64 -A -in '" + in + "'");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(e0, r.out);
    EXPECT_EQ(decode(r.out), bytes);
    r = run("openssl base64 -in '" + in + "'");  // 64 per line
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(encode(bytes, 64), r.out);
    EXPECT_EQ(decode(r.out), bytes);

    ASSERT_TRUE(write_file(ours0, e0));
    ASSERT_TRUE(write_file(ours76, e76));
    r = run("base64 -d '" + ours76 + "'");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, bytes);
    r = run("base64 -d '" + ours0 + "'");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, bytes);
    if (n > 0) {
      // Our text is one long line, so -A is given here just as it was for encoding.
      r = run("openssl base64 -d -A -in '" + ours0 + "'");
      ASSERT_EQ(r.status, 0);
      EXPECT_EQ(r.out, bytes);
    }
  }
}

}  // namespace
