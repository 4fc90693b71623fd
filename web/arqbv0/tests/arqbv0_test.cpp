// The container reader against containers made by the writer tool: round
// trips, every damaged byte, the edges of sizes and fields, and the read
// codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bv0_support.hpp"
#include "vorn/arqbv0.h"
#include "vorn/plat/testing.hpp"

namespace {

using bv0test::fields_payload;
using bv0test::make;

// Each test works in a fresh folder, where make() leaves the containers it builds.
class Arqbv0 : public vorn::testing::TempWorkDir {
 protected:
  // Unscrambles the container bytes directly.
  int verify(const std::string& bytes, std::string* payload, int depth, uint32_t seed = ARQBV0_SEED,
             int32_t capacity = 4096) {
    // The extra byte keeps data() from being null at capacity 0 or below. A null output means
    // "only verify" and would return 0 where the test expects 1.
    std::vector<unsigned char> out(static_cast<std::size_t>(std::max(capacity, int32_t{0})) + 1);
    int32_t n = -1;
    const int rc = ARQBV0_confere_e_desembaralha(
        out.data(), capacity, &n, reinterpret_cast<const unsigned char*>(bytes.data()),
        static_cast<int32_t>(bytes.size()), seed, depth);
    // Built from pointer and length, since payloads contain NULs.
    if (rc == 0 && payload) payload->assign(reinterpret_cast<char*>(out.data()), n);
    return rc;
  }
};

TEST_F(Arqbv0, RoundTripsOverPayloadsAndDepths) {
  std::string latin1;
  // Starts at 1 because NUL separates fields and cannot be part of one.
  for (int c = 1; c < 256; ++c) latin1 += static_cast<char>(c);
  const std::vector<std::string> payloads = {
      fields_payload({""}),
      fields_payload({"", "", ""}),
      fields_payload({"free text", "1999999999", "pass phrase", " cert.pem"}),
      fields_payload({latin1}),
      std::string(1487, 'x') + std::string(1, '\0'),  // 1,488 bytes
      std::string(),
  };
  // Depth 40 lies above the cap of 32, so writer and reader must both cut it to the same value.
  for (int depth : {0, 1, 5, 32, 40}) {
    for (std::size_t i = 0; i < payloads.size(); ++i) {
      SCOPED_TRACE("depth " + std::to_string(depth) + " payload " + std::to_string(i));
      const std::string name = "c" + std::to_string(depth) + "_" + std::to_string(i) + ".bv0";
      const std::string bytes = make(dir(), name, payloads[i], depth);
      // Head, payload, then 20 bytes per record: 1,488 bytes at depth 5 make 20 + 1,488 + 100 =
      // 1,608.
      ASSERT_EQ(bytes.size(), 20 + payloads[i].size() + 20 * std::min(depth, 32));
      std::string back;
      ASSERT_EQ(verify(bytes, &back, depth), 0);
      EXPECT_EQ(back, payloads[i]);
      // Verifying alone.
      EXPECT_EQ(ARQBV0_confere_e_desembaralha(
                    nullptr, 0, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int32_t>(bytes.size()), ARQBV0_SEED, depth),
                0);
      // Through the file and the field reader.
      unsigned char out[ARQBV0_MAX_PAYLOAD];
      int32_t n = -1;
      // The empty payload passes here too, because ARQBV0_carrega does not look at fields; only
      // the field reader asks for a final NUL.
      ASSERT_EQ(ARQBV0_carrega(path(name).c_str(), out, sizeof out, &n, depth), 0);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), payloads[i]);
    }
  }
}

TEST_F(Arqbv0, FieldsOfTheCertificateContainer) {
  const std::string bytes =
      make(dir(), "cert.bv0", fields_payload({"note", "", "secret", "  client.pem"}), 5);
  ASSERT_FALSE(bytes.empty());
  char* f[4] = {};
  ASSERT_EQ(ARQBV0_le_campos(path("cert.bv0").c_str(), f, 4, ARQBV0_DEPTH_CERTIFICADO), 0);
  EXPECT_STREQ(f[0], "note");
  EXPECT_STREQ(f[1], "");
  EXPECT_STREQ(f[2], "secret");
  // The leading spaces must survive, as fields are handed out without trimming.
  EXPECT_STREQ(f[3], "  client.pem");
  // Field 1 is present but empty, so the expiry check passes. With a null field 1 the result would
  // be 81.
  EXPECT_EQ(ARQBV0_valida_campos(f, 4, 1), 0);  // no expiry
  ARQBV0_libera_campos(f);
  EXPECT_EQ(f[0], nullptr);
  ARQBV0_libera_campos(f);  // nothing held: nothing done
  // Fewer fields than the count leave the rest null.
  char* g[6] = {};
  // Four fields in six slots: the two extra slots must be null so that a caller can tell missing
  // from empty.
  ASSERT_EQ(ARQBV0_le_campos(path("cert.bv0").c_str(), g, 6, 5), 0);
  EXPECT_STREQ(g[3], "  client.pem");
  EXPECT_EQ(g[4], nullptr);
  EXPECT_EQ(g[5], nullptr);
  ARQBV0_libera_campos(g);
}

TEST_F(Arqbv0, TheWriterTakesLatinOneFieldsAsBytes) {
  // Octal 351 is the byte 0xE9, which is not valid UTF-8 on its own, so the writer must pass
  // arguments through as raw bytes. No depth is given, and the read below expects the writer's
  // default to be 5.
  const auto r =
      vorn::testing::run_command("/usr/bin/python3 '" + bv0test::writer() + "' -o '" +
                                 path("l.bv0") + "' \"$(printf 'caf\\351')\" '' && echo ok");
  ASSERT_EQ(r.out, "ok\n");
  char* f[2] = {};
  ASSERT_EQ(ARQBV0_le_campos(path("l.bv0").c_str(), f, 2, 5), 0);
  EXPECT_STREQ(f[0], "caf\xe9");
  EXPECT_STREQ(f[1], "");
  ARQBV0_libera_campos(f);
}

TEST_F(Arqbv0, EveryChangedByteIsRefused) {
  const std::string good = make(dir(), "small.bv0", fields_payload({"ab", "c"}), 3);
  // 20 for the head, 5 for "ab\0c\0" and three records of 20 make 85.
  ASSERT_EQ(good.size(), 20u + 5u + 60u);
  for (std::size_t i = 0; i < good.size(); ++i) {
    SCOPED_TRACE(i);
    std::string bad = good;
    // Flipping one bit always gives a different byte, so no round of the loop tests an unchanged
    // file.
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    ASSERT_TRUE(vorn::testing::write_file(path("bad.bv0"), bad));
    char* f[4] = {};
    // The field reader folds all damage into 56; the direct call below shows which check failed.
    EXPECT_EQ(ARQBV0_le_campos(path("bad.bv0").c_str(), f, 4, 3), ARQBV0_E_DANIFICADO);
    EXPECT_EQ(f[0], nullptr);
    const int rc = verify(bad, nullptr, 3);
    // The chain is checked from the last record back: a change before a
    // record breaks it, a change in the head or payload alone the head.
    EXPECT_TRUE(rc == ARQBV0_E_REGISTRO || rc == ARQBV0_E_CABECA) << rc;
  }
  // Short containers.
  EXPECT_EQ(verify(good.substr(0, 19), nullptr, 3), ARQBV0_E_CURTO_REGISTRO);
  // The same 19 bytes give another code at depth 0, where no trailing record is expected and the
  // head is the first thing missing.
  EXPECT_EQ(verify(good.substr(0, 19), nullptr, 0), ARQBV0_E_CURTO_CABECA);
  // The cut ends right after record 0, whose digest of the 25 bytes before it still matches. Its
  // check word is seed + 0 where the first step expects seed + 2, so the word alone refuses it.
  EXPECT_EQ(verify(good.substr(0, 45), nullptr, 3), ARQBV0_E_REGISTRO);  // records misaligned
  EXPECT_EQ(verify("", nullptr, 0), ARQBV0_E_CURTO_CABECA);
  // An output buffer too small.
  EXPECT_EQ(verify(good, nullptr, 3, ARQBV0_SEED, 4), ARQBV0_E_SAIDA_PEQUENA);
  // The payload has 5 bytes: a capacity of 5 just fits and the 4 above does not.
  EXPECT_EQ(verify(good, nullptr, 3, ARQBV0_SEED, 5), 0);
  // A negative capacity counts as 0 instead of turning into a huge unsigned size.
  EXPECT_EQ(verify(good, nullptr, 3, ARQBV0_SEED, -1), ARQBV0_E_SAIDA_PEQUENA);
}

TEST_F(Arqbv0, EdgesOfKindSizeAndFields) {
  struct Case {
    const char* what;
    std::string file;  // container bytes
    // The slots offered to the reader, which may differ from the number of fields in the
    // container.
    int count;
    int depth;
    int rc;
    // Expected texts, looked at only when rc is 0.
    std::vector<std::string> fields;
  };
  const std::string two = make(dir(), "two.bv0", fields_payload({"x", "y"}), 5);
  // 1,487 characters and the closing NUL fill the field reader's payload limit of 1,488 exactly.
  const std::string max_payload = std::string(1487, 'p') + std::string(1, '\0');
  // The depth cases rest on the check word. A container with its last record removed still ends in
  // a record with a right digest, but its word is seed + 3 where a read at depth 5 starts with
  // seed + 4. One byte over the payload limit gives 56 as well, since the loader folds the
  // verifier's code 1 into it.
  const std::vector<Case> cases = {
      {"last record cut", two.substr(0, two.size() - 20), 4, 5, 56, {}},
      {"last record cut short", two.substr(0, two.size() - 7), 4, 5, 56, {}},
      {"made for another depth", make(dir(), "d4", fields_payload({"x"}), 4), 4, 5, 56, {}},
      {"read with a deeper depth", make(dir(), "d6", fields_payload({"x"}), 6), 4, 5, 56, {}},
      {"another seed", make(dir(), "s", fields_payload({"x"}), 5, 12345), 4, 5, 56, {}},
      {"payload of 1,488 bytes",
       make(dir(), "p1488", max_payload, 5),
       1,
       5,
       0,
       {std::string(1487, 'p')}},
      {"payload of 1,489 bytes", make(dir(), "p1489", "q" + max_payload, 5), 1, 5, 56, {}},
      {"a and two NULs", make(dir(), "a00", std::string("a\0\0", 3), 5), 2, 5, 0, {"a", ""}},
      {"no final NUL", make(dir(), "nonul", std::string("a\0b", 3), 5), 2, 5, 57, {}},
      {"empty payload", make(dir(), "empty", "", 5), 2, 5, 57, {}},
      {"more fields than the count",
       make(dir(), "many", fields_payload({"1", "2", "3"}), 5),
       2,
       5,
       58,
       {}},
      {"negative depth reads as 0", make(dir(), "d0", fields_payload({"z"}), 0), 1, -3, 0, {"z"}},
      {"depth above the cap reads as the cap",
       make(dir(), "d40", fields_payload({"z"}), 40),
       1,
       99,
       0,
       {"z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A case that expects success needs a container, so an empty one is reported here and not as a
    // wrong result code.
    ASSERT_FALSE(c.file.empty() && c.rc == 0);
    ASSERT_TRUE(vorn::testing::write_file(path("case.bv0"), c.file));
    // Sized to exactly count slots, the number the reader is told it may fill.
    std::vector<char*> f(static_cast<std::size_t>(c.count), nullptr);
    EXPECT_EQ(ARQBV0_le_campos(path("case.bv0").c_str(), f.data(), c.count, c.depth), c.rc);
    if (c.rc == 0) {
      // Compares text, not pointers, because one side is a std::string.
      for (std::size_t i = 0; i < c.fields.size(); ++i) EXPECT_EQ(f[i], c.fields[i]);
    } else {
      for (char* p : f) EXPECT_EQ(p, nullptr);
    }
    // After a failure f[0] is null and this does nothing, so both outcomes can share the call.
    ARQBV0_libera_campos(f.data());
  }
}

TEST_F(Arqbv0, FileSizesAndReadCodes) {
  std::vector<unsigned char> buf(ARQBV0_MAX_FILE);
  // The content is no container, which is fine here: ARQBV0_le_arquivo reads bytes without
  // verifying them.
  ASSERT_TRUE(vorn::testing::write_file(path("full"), std::string(ARQBV0_MAX_FILE, 'f')));
  int32_t n = 0;
  EXPECT_EQ(ARQBV0_le_arquivo(path("full").c_str(), buf.data(), &n, ARQBV0_MAX_FILE), 0);
  EXPECT_EQ(n, ARQBV0_MAX_FILE);
  ASSERT_TRUE(vorn::testing::write_file(path("over"), std::string(ARQBV0_MAX_FILE + 1, 'o')));
  // Reset because the call appends at n; the full length left from above would leave no room at
  // all.
  n = 0;
  EXPECT_EQ(ARQBV0_le_arquivo(path("over").c_str(), buf.data(), &n, ARQBV0_MAX_FILE), 62);
  unsigned char out[16];
  // Read codes pass through the loader unchanged, while verifier codes become 56.
  EXPECT_EQ(ARQBV0_carrega(path("over").c_str(), out, sizeof out, &n, 5), 62);
  // The length adds up: a second file goes after the first.
  ASSERT_TRUE(vorn::testing::write_file(path("abc"), "abc"));
  n = 0;
  // The capacity of 6 is for the whole buffer, so two files of 3 bytes fit exactly.
  EXPECT_EQ(ARQBV0_le_arquivo(path("abc").c_str(), buf.data(), &n, 6), 0);
  EXPECT_EQ(ARQBV0_le_arquivo(path("abc").c_str(), buf.data(), &n, 6), 0);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(std::memcmp(buf.data(), "abcabc", 6), 0);
  // n is 6, so 2 of the 8 bytes are free; "abc" needs 3 and is refused.
  EXPECT_EQ(ARQBV0_le_arquivo(path("abc").c_str(), buf.data(), &n, 8), 62);

  char* f[2] = {};
  EXPECT_EQ(ARQBV0_le_campos(path("missing.bv0").c_str(), f, 2, 5), 60);
  // A folder must fail when it is opened, with 60, and not at the first read, which would give 61.
  EXPECT_EQ(ARQBV0_le_campos(dir().c_str(), f, 2, 5), 60);  // a folder
  // The first page of the process's own memory cannot be read (EIO).
  EXPECT_EQ(ARQBV0_le_campos("/proc/self/mem", f, 2, 5), 61);
  EXPECT_EQ(f[0], nullptr);
}

TEST_F(Arqbv0, MemoryFailuresHoldNothing) {
  make(dir(), "m.bv0", fields_payload({"a", "b"}), 5);
  char* f[2] = {};
  {
    // The number selects which allocation fails. ARQBV0_le_campos takes the text block first, and
    // ARQBV0_carrega then takes the work buffer.
    vorn::plat::testing::FailAllocation fail(1);  // the text block
    EXPECT_EQ(ARQBV0_le_campos(path("m.bv0").c_str(), f, 2, 5), 53);
  }
  {
    // Here the text block already exists when the second allocation fails, so the reader has to
    // free it and clear the fields. Each failure object ends with its braces and does not affect
    // the next call.
    vorn::plat::testing::FailAllocation fail(2);  // the work buffer
    EXPECT_EQ(ARQBV0_le_campos(path("m.bv0").c_str(), f, 2, 5), 53);
  }
  EXPECT_EQ(f[0], nullptr);
  EXPECT_EQ(f[1], nullptr);
  // The same container reads normally afterwards, so the 53 came from the forced failures and not
  // from the file.
  EXPECT_EQ(ARQBV0_le_campos(path("m.bv0").c_str(), f, 2, 5), 0);
  ARQBV0_libera_campos(f);
}

}  // namespace
