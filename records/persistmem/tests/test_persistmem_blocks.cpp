// Persistent blocks: the file format against Python's struct, reading and
// its failures from corrupted files, writing and its failures under resource
// limits, the settings file deciding the commit, and writers killed at
// random moments never leaving a torn block.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/memcap.h"
#include "vorn/persistmem.h"
#include "vorn/plat/proc.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::file_exists;
using vorn::testing::read_file;
using vorn::testing::write_file;

std::vector<int> g_notes;
std::vector<void*> g_noted_blocks;

void VR_STDCALL record_note(void* block, int code) {
  g_notes.push_back(code);
  g_noted_blocks.push_back(block);
}

class PersistBlocks : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    g_notes.clear();
    g_noted_blocks.clear();
    *PERSISTMEM_aponta_pf_notifica() = record_note;
  }
  void TearDown() override {
    *PERSISTMEM_aponta_pf_notifica() = nullptr;
    std::memcpy(PERSISTMEM_aponta_prefixo(), "MEM", 4);
    std::memcpy(PERSISTMEM_aponta_sufixo(), ".NVW", 5);
    TempWorkDir::TearDown();
  }

  std::string probe() const { return vorn::testing::build_dir() + "/tests/persistmem_probe"; }
  int run_probe(const std::vector<std::string>& args) {
    std::vector<std::string> argv{probe()};
    argv.insert(argv.end(), args.begin(), args.end());
    return vorn::plat::proc::run_wait(argv);
  }
  std::vector<int> probe_notes() {
    std::vector<int> out;
    std::istringstream in(read_file(path("notes.txt")));
    for (int n; in >> n;) out.push_back(n);
    std::filesystem::remove(path("notes.txt"));
    return out;
  }
  // Runs a Python script (Debian's python3) with the file path as argv[1];
  // its standard output.
  std::string python(const std::string& script, const std::string& file) {
    write_file(path("script.py"), script);
    const std::string out = path("py.out");
    const int r = vorn::plat::proc::run_wait(
        {"sh", "-c", "/usr/bin/python3 '" + path("script.py") + "' '" + file + "' > '" + out + "'"},
        true);
    EXPECT_EQ(r, 0) << script;
    return read_file(out);
  }
};

struct BlockRecord {
  void* data;
  uint16_t size;
  uint8_t number;
  uint8_t flags;
};

TEST(PersistLayout, BlockRecordAndTableDescriptor) {
  static_assert(sizeof(PERSISTMEM_BLOCO) == sizeof(BlockRecord));
  static_assert(sizeof(PERSISTMEM_BLOCO) == 16);
  static_assert(offsetof(PERSISTMEM_BLOCO, dados) == 0);
  static_assert(offsetof(PERSISTMEM_BLOCO, tamanho) == 8);
  static_assert(offsetof(PERSISTMEM_BLOCO, id) == 10);
  static_assert(offsetof(PERSISTMEM_BLOCO, flags) == 11);
  static_assert(offsetof(NVTAB, tabela) == 8);
  static_assert(offsetof(NVTAB, marcas) == 24);
  static_assert(offsetof(NVTAB, registros) == 32);
  static_assert(offsetof(NVTAB, menor) == 40);
  static_assert(offsetof(NVTAB, maior) == 44);
  static_assert(sizeof(NVTAB) == 48);
}

TEST_F(PersistBlocks, MissingFileGivesAZeroedChangedBlockThatIsThenSaved) {
  unsigned char data[32];
  std::memset(data, 0xAB, sizeof data);
  PERSISTMEM_BLOCO b{data, 32, 5, 0};
  EXPECT_EQ(PERSISTMEM_le(&b), 1);
  EXPECT_EQ(b.flags, PERSISTMEM_ALTERADO);
  EXPECT_EQ(std::vector<unsigned char>(data, data + 32), std::vector<unsigned char>(32, 0));
  ASSERT_EQ(g_notes, std::vector<int>{1});
  EXPECT_EQ(g_noted_blocks[0], &b);
  EXPECT_EQ(PERSISTMEM_salva_se_alterado(&b), 0);
  EXPECT_EQ(b.flags, 0);
  EXPECT_EQ(std::filesystem::file_size(path("MEM005.NVW")), 44u);
  // Nothing to do now.
  std::filesystem::remove(path("MEM005.NVW"));
  EXPECT_EQ(PERSISTMEM_salva_se_alterado(&b), 0);
  EXPECT_FALSE(file_exists(path("MEM005.NVW")));
}

// A host notification that throws something that is no std::exception: the
// read answers 1 (with a quiet host this file answers 4), the block zeroed
// and marked changed, as for a missing file.
struct HostAbort {};
void VR_STDCALL note_that_throws(void*, int) { throw HostAbort{}; }

TEST_F(PersistBlocks, ANotificationThatThrowsAnswersAsAMissingFile) {
  unsigned char data[32];
  std::memset(data, 0x11, sizeof data);
  PERSISTMEM_BLOCO b{data, 32, 5, 0};
  ASSERT_EQ(PERSISTMEM_grava(&b), 0);
  PERSISTMEM_BLOCO shorter{data, 16, 5, 0};
  *PERSISTMEM_aponta_pf_notifica() = note_that_throws;
  EXPECT_EQ(PERSISTMEM_le(&shorter), 1);
  EXPECT_EQ(shorter.flags, PERSISTMEM_ALTERADO);
  EXPECT_EQ(std::vector<unsigned char>(data, data + 16), std::vector<unsigned char>(16, 0));
  *PERSISTMEM_aponta_pf_notifica() = record_note;
  EXPECT_EQ(PERSISTMEM_le(&shorter), 4);
  EXPECT_EQ(g_notes, std::vector<int>{PERSISTMEM_N_CABECALHO_DIFERE});
}

TEST_F(PersistBlocks, FileFormatReadBackByPythonStruct) {
  std::vector<unsigned char> data(128);
  for (int i = 0; i < 128; ++i)
    data[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i * 7 + 200);
  PERSISTMEM_BLOCO b{data.data(), 128, 5, PERSISTMEM_SOMA | PERSISTMEM_ALTERADO};
  ASSERT_EQ(PERSISTMEM_grava(&b), 0);
  EXPECT_EQ(b.flags, PERSISTMEM_SOMA);
  EXPECT_EQ(std::filesystem::file_size(path("MEM005.NVW")), 140u);
  const std::string got = python(
      "import struct, sys\n"
      "b = open(sys.argv[1], 'rb').read()\n"
      "magic, size, num, res, s = struct.unpack('<4sHBBI', b[:12])\n"
      "print(magic.hex(), size, num, res, s, sum(b[12:]), len(b))\n",
      path("MEM005.NVW"));
  unsigned sum = 0;
  for (unsigned char c : data) sum += c;
  EXPECT_EQ(got, "4e564d1a 128 5 0 " + std::to_string(sum) + " " + std::to_string(sum) + " 140\n");
  EXPECT_EQ(read_file(path("MEM005.NVW")).substr(12), std::string(data.begin(), data.end()));

  std::vector<unsigned char> back(128, 0);
  PERSISTMEM_BLOCO r{back.data(), 128, 5, PERSISTMEM_SOMA | PERSISTMEM_ALTERADO};
  EXPECT_EQ(PERSISTMEM_le(&r), 0);
  EXPECT_EQ(r.flags, PERSISTMEM_SOMA);
  EXPECT_EQ(back, data);
  EXPECT_TRUE(g_notes.empty());

  // Without a checksum the field is 0; the name follows the cells.
  std::memcpy(PERSISTMEM_aponta_prefixo(), "ESTADO01", 9);
  std::memcpy(PERSISTMEM_aponta_sufixo(), ".DAT", 5);
  PERSISTMEM_BLOCO plain{data.data(), 128, 255, 0};
  ASSERT_EQ(PERSISTMEM_grava(&plain), 0);
  EXPECT_EQ(read_file(path("ESTADO01255.DAT")).substr(0, 12),
            std::string("NVM\x1A\x80\x00\xFF\x00\0\0\0\0", 12));
  char name[16];
  EXPECT_STREQ(PERSISTMEM_monta_nome(name, &plain), "ESTADO01255.DAT");
}

TEST_F(PersistBlocks, ChecksumSizeAndDescription) {
  std::vector<unsigned char> data(128, 3);
  PERSISTMEM_BLOCO with{data.data(), 128, 5, PERSISTMEM_SOMA};
  ASSERT_EQ(PERSISTMEM_grava(&with), 0);
  PERSISTMEM_BLOCO without{data.data(), 128, 5, 0};
  EXPECT_EQ(PERSISTMEM_le(&without), 4);
  EXPECT_EQ(g_notes, std::vector<int>{8});
  EXPECT_EQ(without.flags, PERSISTMEM_ALTERADO);
  EXPECT_EQ(data, std::vector<unsigned char>(128, 0));
  // All zeros sum to 0: such a file reads without a checksum too.
  ASSERT_EQ(PERSISTMEM_grava(&with), 0);
  EXPECT_EQ(PERSISTMEM_le(&without), 0);
  // Another size fails the header check.
  std::vector<unsigned char> other(64, 1);
  PERSISTMEM_BLOCO smaller{other.data(), 64, 5, PERSISTMEM_SOMA};
  g_notes.clear();
  EXPECT_EQ(PERSISTMEM_le(&smaller), 4);
  EXPECT_EQ(g_notes, std::vector<int>{4});

  char text[48];
  PERSISTMEM_BLOCO desc{data.data(), 128, 5, 0x07};
  EXPECT_STREQ(PERSISTMEM_descreve(text, &desc), "MEM005.NVW:   128b 0x07+cd");
  PERSISTMEM_BLOCO none{nullptr, 128, 5, 0x00};
  EXPECT_STREQ(PERSISTMEM_descreve(text, &none), "MEM005.NVW:   128b 0x00 __<NULL>");
  PERSISTMEM_BLOCO big{data.data(), 65535, 42, 0x02};
  EXPECT_STREQ(PERSISTMEM_descreve(text, &big), "MEM042.NVW: 65535b 0x02 c_");
  EXPECT_STREQ(PERSISTMEM_descreve(text, nullptr), "");
}

// Files made by the block and then corrupted by Python, each with its
// notification and result; the block is zeroed and marked every time.
TEST_F(PersistBlocks, CorruptedFilesAreRejectedWithTheirNotification) {
  struct Case {
    const char* what;
    const char* script;  // edits sys.argv[1] in place
    int result;
    int note;
  } cases[] = {
      {"magic", "b = bytearray(open(p,'rb').read()); b[0] = 0x4F; open(p,'wb').write(b)", 4, 4},
      {"size", "b = bytearray(open(p,'rb').read()); b[4] = 0x41; open(p,'wb').write(b)", 4, 4},
      {"number", "b = bytearray(open(p,'rb').read()); b[6] = 6; open(p,'wb').write(b)", 4, 4},
      {"short header", "b = open(p,'rb').read(); open(p,'wb').write(b[:7])", 3, 3},
      {"empty file", "open(p,'wb').close()", 3, 3},
      {"short data", "b = open(p,'rb').read(); open(p,'wb').write(b[:12 + 63])", 3, 6},
      {"checksum", "b = bytearray(open(p,'rb').read()); b[40] ^= 1; open(p,'wb').write(b)", 4, 7},
      {"stored sum",
       "import struct\nb = bytearray(open(p,'rb').read()); b[8:12] = struct.pack('<I', 1)\n"
       "open(p,'wb').write(b)",
       4, 7},
      {"reserved byte is not checked",
       "b = bytearray(open(p,'rb').read()); b[7] = 9; open(p,'wb').write(b)", 0, 0},
      {"bytes after the block are ignored", "open(p,'ab').write(b'xyz')", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> data(64, 0x5A);
    PERSISTMEM_BLOCO b{data.data(), 64, 5, PERSISTMEM_SOMA};
    ASSERT_EQ(PERSISTMEM_grava(&b), 0);
    python(std::string("import sys\np = sys.argv[1]\n") + c.script + "\n", path("MEM005.NVW"));
    g_notes.clear();
    EXPECT_EQ(PERSISTMEM_le(&b), c.result);
    if (c.note) {
      EXPECT_EQ(g_notes, std::vector<int>{c.note});
      EXPECT_EQ(data, std::vector<unsigned char>(64, 0));
      EXPECT_EQ(b.flags, PERSISTMEM_SOMA | PERSISTMEM_ALTERADO);
    } else {
      EXPECT_TRUE(g_notes.empty());
      EXPECT_EQ(data, std::vector<unsigned char>(64, 0x5A));
      EXPECT_EQ(b.flags, PERSISTMEM_SOMA);
    }
  }
}

// Write failures: a child whose file-size limit stops the header or the
// data, a folder that does not exist, refused memory and removal.
TEST_F(PersistBlocks, WriteFailuresNotifyAndKeepTheOldFile) {
  struct Case {
    const char* limit;
    int result;
    int note;
  } cases[] = {
      {"0", 2, 101},   // nothing of the header
      {"5", 2, 102},   // part of the header
      {"12", 2, 103},  // the header, none of the data
      {"76", 2, 104},  // part of the data
      {"140", 0, 0},   // all of it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    ASSERT_EQ(run_probe({"w", "5", "128", "2", "17"}), 0);  // the old file
    EXPECT_EQ(run_probe({"fsize", c.limit, "w", "5", "128", "2", "99"}), c.result);
    if (c.note) {
      EXPECT_EQ(probe_notes(), std::vector<int>{c.note});
      // The old block is still there, whole.
      std::vector<unsigned char> data(128);
      PERSISTMEM_BLOCO b{data.data(), 128, 5, PERSISTMEM_SOMA};
      EXPECT_EQ(PERSISTMEM_le(&b), 0);
      EXPECT_EQ(data, std::vector<unsigned char>(128, 17));
    } else {
      EXPECT_TRUE(probe_notes().empty());
      EXPECT_EQ(read_file(path("MEM005.NVW")).substr(12), std::string(128, '\x63'));
    }
    EXPECT_FALSE(file_exists(path("MEM005.NVW.tmp")));
  }

  std::memcpy(PERSISTMEM_aponta_prefixo(), "nosuch/M", 9);
  std::vector<unsigned char> data(16, 1);
  PERSISTMEM_BLOCO b{data.data(), 16, 1, PERSISTMEM_ALTERADO};
  EXPECT_EQ(PERSISTMEM_grava(&b), 1);
  EXPECT_EQ(g_notes, std::vector<int>{100});
  EXPECT_EQ(b.flags, PERSISTMEM_ALTERADO);
  std::memcpy(PERSISTMEM_aponta_prefixo(), "MEM", 4);

  // On-demand data refused: by the allocator's slot cap in a child, and by
  // a failed allocation here.
  EXPECT_EQ(run_probe({"cap", "0", "a", "3", "64"}), 1);
  EXPECT_EQ(probe_notes(), std::vector<int>{200});
  EXPECT_EQ(run_probe({"a", "3", "64"}), 0);
  EXPECT_TRUE(probe_notes().empty());
  g_notes.clear();
  PERSISTMEM_BLOCO lazy{nullptr, 64, 3, PERSISTMEM_SOB_DEMANDA};
  {
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(PERSISTMEM_aponta(&lazy), nullptr);
  }
  EXPECT_EQ(g_notes, std::vector<int>{200});
  EXPECT_EQ(PERSISTMEM_le(&lazy), 1);  // now allocated, zeroed; no file
  ASSERT_NE(lazy.dados, nullptr);
  EXPECT_EQ(lazy.flags, PERSISTMEM_SOB_DEMANDA | PERSISTMEM_ALTERADO);
  EXPECT_EQ(PERSISTMEM_grava(&lazy), 0);
  EXPECT_EQ(std::filesystem::file_size(path("MEM003.NVW")), 76u);

  // Removal zeroes the data and marks it.
  std::memset(lazy.dados, 9, 64);
  g_notes.clear();
  EXPECT_EQ(PERSISTMEM_remove(&lazy), 0);
  EXPECT_FALSE(file_exists(path("MEM003.NVW")));
  EXPECT_EQ(g_notes, std::vector<int>{300});
  EXPECT_EQ(static_cast<unsigned char*>(lazy.dados)[10], 0);
  EXPECT_EQ(lazy.flags & PERSISTMEM_ALTERADO, PERSISTMEM_ALTERADO);
  MEMCAP_libera(&lazy.dados);
}

TEST_F(PersistBlocks, EmptyBlocksAndNullArgumentsDoNothing) {
  PERSISTMEM_BLOCO zero_size{reinterpret_cast<void*>(1), 0, 1, PERSISTMEM_ALTERADO};
  EXPECT_EQ(PERSISTMEM_le(&zero_size), 0);
  EXPECT_EQ(PERSISTMEM_grava(&zero_size), 0);
  PERSISTMEM_BLOCO no_data{nullptr, 10, 1, PERSISTMEM_ALTERADO};
  EXPECT_EQ(PERSISTMEM_le(&no_data), 0);
  EXPECT_EQ(PERSISTMEM_grava(&no_data), 0);
  EXPECT_EQ(PERSISTMEM_aponta(&no_data), nullptr);
  EXPECT_EQ(PERSISTMEM_le(nullptr), 0);
  EXPECT_EQ(PERSISTMEM_grava(nullptr), 0);
  EXPECT_EQ(PERSISTMEM_salva_se_alterado(nullptr), 0);
  EXPECT_EQ(PERSISTMEM_aponta(nullptr), nullptr);
  EXPECT_EQ(PERSISTMEM_remove(nullptr), 0);
  EXPECT_EQ(PERSISTMEM_monta_nome(nullptr, &no_data), nullptr);
  EXPECT_TRUE(g_notes.empty());
  EXPECT_FALSE(file_exists(path("MEM001.NVW")));
}

// Every step of a committed save failed in a child through the file-fault
// seam: the result and notification tell it, and the old block stays
// readable unless the rename itself had already landed (a failed folder
// commit, then the new block stands and the save still counts as failed).
TEST_F(PersistBlocks, FailedCommitOrRenameKeepsTheOldBlock) {
  struct Case {
    const char* op;
    const char* nth;
    int result;
    int note;
    int reads;  // the byte the block reads back with
  } cases[] = {
      {"sync", "1", 2, 103, 17},  {"rename", "1", 1, 100, 17}, {"sync", "2", 2, 103, 99},
      {"open", "1", 1, 100, 17},  {"write", "1", 2, 101, 17},  {"write", "2", 2, 103, 17},
      {"close", "1", 2, 103, 17}, {"open", "2", 2, 103, 99},
  };
  ASSERT_TRUE(write_file(path("PERSISTMEM0.CFG"), "opcoes=0\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.nth);
    ASSERT_EQ(run_probe({"w", "5", "128", "2", "17"}), 0);  // the old block
    // A first block reads PERSISTMEM0.CFG, so the counts start at the save.
    EXPECT_EQ(
        run_probe({"w", "6", "8", "0", "1", "fault", c.op, c.nth, "5", "w", "5", "128", "2", "99"}),
        c.result);
    EXPECT_EQ(probe_notes(), std::vector<int>{c.note});
    std::vector<unsigned char> data(128);
    PERSISTMEM_BLOCO b{data.data(), 128, 5, PERSISTMEM_SOMA};
    EXPECT_EQ(PERSISTMEM_le(&b), 0);
    EXPECT_EQ(data, std::vector<unsigned char>(128, static_cast<unsigned char>(c.reads)));
    EXPECT_FALSE(file_exists(path("MEM005.NVW.tmp")));
  }
  // Without commits nothing is committed, so a commit failure changes nothing.
  ASSERT_TRUE(write_file(path("PERSISTMEM0.CFG"), "opcoes=2\n"));
  EXPECT_EQ(
      run_probe({"w", "6", "8", "0", "1", "fault", "sync", "1", "5", "w", "5", "128", "2", "42"}),
      0);
  EXPECT_TRUE(probe_notes().empty());
  EXPECT_EQ(read_file(path("MEM005.NVW")).substr(12), std::string(128, '\x2a'));
}

// In this process: a failed rename keeps the changed flag, so the next
// PERSISTMEM_salva_se_alterado writes the block again.
TEST_F(PersistBlocks, FailedSaveKeepsTheBlockChanged) {
  using vorn::plat::testing::FailFileOp;
  using vorn::plat::testing::FileOp;
  std::vector<unsigned char> data(64, 3);
  PERSISTMEM_BLOCO b{data.data(), 64, 9, PERSISTMEM_SOMA};
  ASSERT_EQ(PERSISTMEM_grava(&b), 0);
  std::memset(data.data(), 4, data.size());
  b.flags |= PERSISTMEM_ALTERADO;
  {
    FailFileOp fail(FileOp::kRename, 1, EXDEV);
    EXPECT_EQ(PERSISTMEM_salva_se_alterado(&b), 1);
  }
  EXPECT_EQ(g_notes, std::vector<int>{100});
  EXPECT_TRUE(b.flags & PERSISTMEM_ALTERADO);
  EXPECT_EQ(read_file(path("MEM009.NVW")).substr(12), std::string(64, '\x03'));
  EXPECT_EQ(PERSISTMEM_salva_se_alterado(&b), 0);
  EXPECT_FALSE(b.flags & PERSISTMEM_ALTERADO);
  EXPECT_EQ(read_file(path("MEM009.NVW")).substr(12), std::string(64, '\x04'));
}

// opcoes in PERSISTMEM0.CFG decides the commit; the file is read once per
// process, so each case is a fresh child under strace. The value is read as
// the 32-bit Windows strtol does, saturating: a 64-bit reading cast to 32
// bits would make 2147483648 commit, -2147483649 not, and 4294967297 be 1.
TEST_F(PersistBlocks, SettingsFileDecidesTheCommit) {
  if (vorn::plat::proc::run_wait({"strace", "-f", "-o", path("check.txt"), "/bin/true"}, true) != 0)
    GTEST_SKIP() << "strace cannot trace here";
  struct Case {
    const char* content;  // null: no file
    int syncs;            // the file and its folder
  } cases[] = {
      {nullptr, 0},
      {"opcoes=3\n", 0},
      {"OPCOES=2\n", 0},
      {"opcoes=0\n", 2},
      {"Opcoes=1\n", 2},
      {"opcoes=\n", 0},
      {"opcoes=+\n", 0},  // no digits: the default 3
      {"opcoes=-0\n", 2},
      {"opcoes= 12\n", 2},
      {"opcoes=2147483647\n", 0},
      {"opcoes=2147483648\n", 0},
      {"opcoes=-2147483649\n", 2},
      {"opcoes=99999999999999999999\n", 0},
      {"opcoes=12abc\n", 2},
      {"opcoes=4294967297\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "(no file)");
    std::filesystem::remove(path("PERSISTMEM0.CFG"));
    if (c.content) {
      ASSERT_TRUE(write_file(path("PERSISTMEM0.CFG"), c.content));
    }
    const std::string trace = path("trace.txt");
    ASSERT_EQ(vorn::plat::proc::run_wait(
                  {"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
                   "-e", "trace=fdatasync,fsync,rename,renameat,renameat2", "-o", trace, probe(),
                   "w", "7", "32", "2", "1"},
                  true),
              0);
    const std::string t = read_file(trace);
    int syncs = 0;
    for (std::size_t p = t.find("sync("); p != std::string::npos; p = t.find("sync(", p + 1))
      ++syncs;
    EXPECT_EQ(syncs, c.syncs) << t;
    EXPECT_NE(t.find("MEM007.NVW.tmp"), std::string::npos) << t;  // renamed into place
    EXPECT_EQ(std::filesystem::file_size(path("MEM007.NVW")), 44u);
  }
}

// A writer with commit on, killed at random moments: every time the block
// reads back whole (valid checksum, one generation), and at most one
// temporary file is left.
TEST_F(PersistBlocks, WriterKilledAtRandomNeverLeavesATornBlock) {
  ASSERT_TRUE(write_file(path("PERSISTMEM0.CFG"), "opcoes=0\n"));
  const int size = 2000;
  ASSERT_EQ(run_probe({"w", "9", std::to_string(size), "2", "1"}), 0);
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> pause_us(0, 25000);
  int interrupted = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::filesystem::remove(path("loop.started"));
    const int pid = vorn::plat::proc::start({probe(), "loop", "9", std::to_string(size)});
    ASSERT_GT(pid, 0);
    for (int k = 0; k < 10000 && !file_exists(path("loop.started")); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(rng)));
    ::kill(pid, SIGKILL);
    EXPECT_EQ(vorn::plat::proc::wait(pid), 128 + SIGKILL);
    std::vector<unsigned char> data(static_cast<std::size_t>(size));
    PERSISTMEM_BLOCO b{data.data(), static_cast<uint16_t>(size), 9, PERSISTMEM_SOMA};
    g_notes.clear();
    ASSERT_EQ(PERSISTMEM_le(&b), 0) << (g_notes.empty() ? 0 : g_notes[0]);
    EXPECT_EQ(data, std::vector<unsigned char>(data.size(), data[0]));
    int temps = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir()))
      if (e.path().extension() == ".tmp") ++temps;
    EXPECT_LE(temps, 1);
    if (temps) ++interrupted;
  }
  // Many kills landed inside a write.
  EXPECT_GT(interrupted, 20);
  std::printf("kills inside a write: %d of 200\n", interrupted);
}

}  // namespace
