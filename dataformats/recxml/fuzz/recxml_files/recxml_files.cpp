// The file calls on a document and a record from outside, in sequence: the
// document read into a record, the record written to a new file and read
// back, written again (the second file is the fixed point of the first),
// and appended to the outside document by a modify. A file a call saved
// always reads again; a modify that fails leaves the file as it was.
//   flags byte, document, 0x01, record bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/fuzz.hpp"
#include "vorn/recxml.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Table {
  std::vector<std::string> names;
  std::vector<CNVTAB> entries;
  int32_t size = 0;
  int32_t counted_at = -1;
  Table() {
    struct Shape {
      int op, size;
      uint32_t arg;
    };
    static const Shape kShapes[] = {
        {0, 8, 2},   {1, 12, 0},  {2, 6, 0},      {3, 9, 0},  {4, 2, 0x0101}, {5, 4, 0x0FF0},
        {6, 6, 1},   {7, 3, 20},  {8, 4, 0x0A05}, {9, 8, 3},  {10, 18, 45},   {11, 1, 5},
        {13, 1, 6},  {15, 6, 1},  {20, 2, 0},     {21, 4, 0}, {22, 4, 0},     {23, 2, 0},
        {24, 4, 0},  {25, 2, 0},  {26, 3, 0},     {27, 4, 0}, {28, 4, 0},     {31, 8, 0},
        {32, 17, 0}, {39, 10, 0}, {40, 3, 0},     {41, 3, 0}, {42, 13, 0},    {45, 9, 0},
        {49, 15, 0}, {0, 18, 0},  {1, 0, 0},      {2, 0, 0}};
    int offset = 0;
    for (std::size_t i = 0; i < std::size(kShapes); ++i) {
      char n[8];
      std::snprintf(n, sizeof n, "f%02zu", names.size());
      names.push_back(n);
    }
    for (size_t i = 0; i < names.size(); ++i) {
      CNVTAB e{};
      e.nome = names[i].c_str();
      e.instr.op = static_cast<int8_t>(kShapes[i].op);
      e.instr.offset = static_cast<int16_t>(offset);
      e.instr.size = static_cast<uint8_t>(kShapes[i].size);
      e.instr.argument = kShapes[i].arg;
      if (kShapes[i].op == 31) counted_at = offset;
      entries.push_back(e);
      offset += kShapes[i].size + 1 + 8;
    }
    size = offset;
  }
  int32_t count() const { return static_cast<int32_t>(entries.size()); }
};

std::string file_bytes(const std::string& path) {
  std::string s;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char b[4096];
    for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) s.append(b, n);
    std::fclose(f);
  }
  return s;
}

// The counted text of the record, released and cleared.
void release(const Table& t, std::vector<unsigned char>& rec) {
  char* p;
  std::memcpy(&p, rec.data() + t.counted_at, sizeof p);
  CNVXML_libera_string(p);
  std::memset(rec.data() + t.counted_at, 0, sizeof p);
}

int read_file(const Table& t, const std::string& path, std::vector<unsigned char>& rec) {
  return _CNVXML_le_arquivo(path.c_str(), t.entries.data(), t.count(), 0, rec.data(), t.size,
                            nullptr, "r", nullptr);
}

int write_file(const Table& t, const std::string& path, uint32_t flags,
               const std::vector<unsigned char>& rec) {
  return _CNVXML_grava_arquivo(path.c_str(), t.entries.data(), t.count(), flags, rec.data(), t.size,
                               nullptr, "r", nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Table t;
  CNVXML_inicia();
  if (size > 1 << 16) return 0;
  vorn::fuzz::Input in(data, size);
  const uint32_t flags = in.byte() & 0x3E;
  const std::string doc = in.until('\x01');
  const std::string bytes = in.rest();
  const std::string dir = vorn::fuzz::scratch_dir();
  const std::string outside = dir + "/outside.xml", one = dir + "/one.xml", two = dir + "/two.xml",
                    three = dir + "/three.xml";

  // The outside document read into a record.
  vorn::fuzz::write_file("outside.xml", reinterpret_cast<const uint8_t*>(doc.data()), doc.size());
  std::vector<unsigned char> read(static_cast<size_t>(t.size), 0);
  read_file(t, outside, read);
  release(t, read);

  // The outside record: its counted text made from its first bytes.
  std::vector<unsigned char> rec(static_cast<size_t>(t.size), 0);
  for (size_t i = 0; i < rec.size() && !bytes.empty(); ++i)
    rec[i] = static_cast<unsigned char>(bytes[i % bytes.size()]);
  {
    const std::string text = bytes.substr(0, 16);
    char* p = CNVXML_aloca_string(static_cast<int32_t>(text.size()));
    check(p != nullptr);
    std::memcpy(p, text.data(), text.size());
    std::memcpy(rec.data() + t.counted_at, &p, sizeof p);
  }
  std::remove(one.c_str());
  if (write_file(t, one, flags, rec) == 0) {
    std::vector<unsigned char> back(static_cast<size_t>(t.size), 0);
    check(read_file(t, one, back) == 0);
    // Written again from what was read, twice: the second file is the first.
    check(write_file(t, two, flags, back) == 0);
    std::vector<unsigned char> again(static_cast<size_t>(t.size), 0);
    check(read_file(t, two, again) == 0);
    check(write_file(t, three, flags, again) == 0);
    check(file_bytes(two) == file_bytes(three));
    release(t, back);
    release(t, again);
  } else {
    check(file_bytes(one).empty());
  }
  // Appended to the outside document: it reads again, or stays as it was.
  const int m = _CNVXML_modifica_arquivo(outside.c_str(), t.entries.data(), t.count(), flags,
                                         rec.data(), t.size, nullptr, "r", "v", nullptr);
  if (m == 0) {
    std::vector<unsigned char> back(static_cast<size_t>(t.size), 0);
    check(read_file(t, outside, back) != CNVXML_ERRO_LEITURA);
    release(t, back);
  } else {
    check(file_bytes(outside) == doc);
  }
  release(t, rec);
  return 0;
}
