/*
 * Loads an emulator build at run time, calls it through function pointers and turns what it
 * answers into gtest checks. A successful load() comes first: the calls go through pointers that
 * unload() sets back to null, and a reload binds them afresh. Commands with data text pass through
 * run(), which guards the reply buffer; tables and scripts build on it. provision() and
 * reference_paper() are longer sequences on top, where settings files must be written before the
 * load that reads them. A failed expectation is recorded and the run goes on, while provision()
 * stops at the first refused command.
 */
#include "fpemu/harness.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "script.hpp"
#include "vorn/plat/dl.hpp"
#include "vorn/testing/support.hpp"

namespace fpemu::testing {

namespace dl = vorn::plat::dl;

Harness::Harness(std::string windows_name, std::string memory_folder)
    : name_(std::move(windows_name)), folder_(std::move(memory_folder)) {}

Harness::~Harness() { unload(); }

namespace {
// Casts the export's address to the type of the pointer it fills. A function is called through
// that address; for _FPEMU_texto_id_versao, an array, it is already the text, so nothing more is
// dereferenced.
template <class F>
bool bind(void* h, const char* name, F* out, std::string* error) {
  *out = reinterpret_cast<F>(dl::symbol(h, name));
  if (!*out) *error = std::string("no export ") + name;
  return *out != nullptr;
}
}  // namespace

bool Harness::load() {
  if (handle_) return true;
  error_.clear();
  handle_ = dl::open(name_, &error_);
  if (!handle_) return false;
  // The chain stops at the first missing export, so the error names that one.
  const bool ok = bind(handle_, "FPEMU_acerta_porta_serial", &set_port_, &error_) &&
                  bind(handle_, "FPEMU_executa_comando", &execute_, &error_) &&
                  bind(handle_, "FPEMU_pega_base_especial", &base_, &error_) &&
                  bind(handle_, "FPEMU_descreve", &describe_, &error_) &&
                  bind(handle_, "FPEMU_versao_interna", &internal_, &error_) &&
                  bind(handle_, "FPEMU_versao_da_biblioteca", &library_, &error_) &&
                  bind(handle_, "_FPEMU_texto_id_versao", &data_, &error_);
  // A partly bound build is not kept: loaded() answers false afterwards, while error_ keeps its
  // text.
  if (!ok) unload();
  return ok;
}

// Also serves the destructor and a failed load, so it must accept a harness with nothing loaded.
// The version texts live in the library and must not be used after this.
void Harness::unload() {
  if (handle_) dl::close(handle_);
  handle_ = nullptr;
  set_port_ = nullptr;
  execute_ = nullptr;
  base_ = nullptr;
  describe_ = nullptr;
  internal_ = nullptr;
  library_ = nullptr;
  data_ = nullptr;
}

void* Harness::symbol(const char* name) const {
  return handle_ ? dl::symbol(handle_, name) : nullptr;
}

// Like the other calls below, needs a loaded build: the pointer is null before load() and after
// unload().
int Harness::set_port(int port) { return set_port_(port); }

Answer Harness::run(int code, std::string_view data) {
  // The copy supplies the terminating null that a string_view may lack.
  const std::string text(data);
  unsigned char reply[200];
  // The buffer is larger than the 80 bytes a reply may take, so a moderate overrun lands inside it
  // and shows as a changed byte. After a reply of 7 bytes, bytes 7 to 199 must still hold 0xA5.
  std::fill(std::begin(reply), std::end(reply), 0xA5);
  // Starts at -1 so that a build that does not set the length fails the check below.
  int length = -1;
  Answer a;
  a.result = execute_(code, text.c_str(), reply, &length);
  EXPECT_GE(length, 0) << "command " << code;
  EXPECT_LE(length, 80) << "command " << code;
  // A length out of range leaves the reply empty instead of copying beyond the buffer.
  if (length > 0 && length <= 80)
    a.reply.assign(reinterpret_cast<const char*>(reply), static_cast<std::size_t>(length));
  for (int i = length < 0 ? 0 : length; i < static_cast<int>(sizeof reply); ++i)
    if (reply[i] != 0xA5) {
      ADD_FAILURE() << "command " << code << " wrote past its reply, at byte " << i;
      break;
    }
  return a;
}

int Harness::special_base() { return base_(); }
int Harness::describe(const char* file_name, int detailed) {
  return describe_(file_name, detailed);
}
const char* Harness::version_internal() { return internal_(); }
const char* Harness::version_library() { return library_(); }
const char* Harness::version_data() { return data_; }

void Harness::run_rows(const std::vector<Row>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    const Answer a = run(r.code, r.data);
    // Printable codes read as their character, so 'K' in the fourth row starts "row 3: K", while
    // 32754 stays a number.
    const std::string what =
        "row " + std::to_string(i) + ": " +
        (r.code < 127 && r.code >= 32 ? std::string(1, char(r.code)) : std::to_string(r.code)) +
        " \"" + r.data + "\"";
    EXPECT_EQ(a.result, r.result) << what;
    if (!r.any_reply) {
      EXPECT_EQ(a.reply, r.reply) << what;
    }
  }
}

std::string Harness::folder_file(std::string_view name) const {
  if (folder_.empty()) return std::string(name);
  return folder_ + "/" + std::string(name);
}

std::string Harness::memory_file(int number) const {
  char name[16];
  std::snprintf(name, sizeof name, "Q91Q%04d.XXX", number);
  return folder_file(name);
}

bool Harness::exists(int number) const { return vorn::testing::file_exists(memory_file(number)); }

void Harness::create(int number) const {
  EXPECT_TRUE(vorn::testing::write_file(memory_file(number), "\n")) << memory_file(number);
}

void Harness::remove(int number) const { std::remove(memory_file(number).c_str()); }

std::string Harness::paper() const { return vorn::testing::read_file(memory_file(1)); }

std::vector<std::string> Harness::paper_lines() const { return vorn::testing::crlf_lines(paper()); }

int Harness::provision(const Provisioning& p) {
  std::string ident = "ECF=" + p.ecf + "\nSERIE=" + p.serial + "\n";
  for (std::size_t i = 0; i < p.owners.size() && i < 5; ++i)
    ident += "PROPRIETARIO" + std::to_string(i + 1) + "=" + p.owners[i] + "\n";
  if (!vorn::testing::write_file(folder_file("VR4M_IDENT.TXT"), ident)) return -1;
  // The identification settings count from the next memory load on.
  if (!reload()) return -1;
  set_mode();
  // The settings from here to "22" run in technical intervention. A refused one returns at once
  // without sending "22", so the intervention is left open.
  if (const int r = special("21"); r != 0) return r;
  if (const int r = result('D'); r != 0) return r;
  // Seven characters of the serial and an A go in: 87654321 becomes 8765432A.
  if (const int r = result('E', p.serial.substr(0, 7) + "A"); r != 0) return r;
  if (const int r = result('F'); r != 0) return r;
  for (const auto& z : p.rates)
    if (const int r = result('Z', z); r != 0) return r;
  for (const auto& w : p.programs)
    if (const int r = result('W', w); r != 0) return r;
  if (p.summer_time)
    if (const int r = result('\\', "1"); r != 0) return r;
  if (const int r = special("22"); r != 0) return r;
  return result('K');
}

bool Harness::run_script(const std::string& file) {
  std::vector<emuhost::Step> steps;
  std::string error;
  if (!emuhost::parse_script(vorn::testing::read_file(file), &steps, &error)) {
    ADD_FAILURE() << file << ": " << error;
    return false;
  }
  for (const auto& s : steps) {
    const std::string where = file + ":" + std::to_string(s.line);
    switch (s.kind) {
      case emuhost::Step::kCrash:
        ADD_FAILURE() << where << ": crash runs only in emuhost";
        return true;
      case emuhost::Step::kReload:
        // A fresh load has no mode, and printer commands answer 39 until one is set.
        EXPECT_TRUE(reload()) << where << ": " << error_;
        set_mode();
        break;
      case emuhost::Step::kPort:
        set_port(s.code);
        break;
      case emuhost::Step::kDescribe:
        describe(s.data.c_str(), 1);
        break;
      case emuhost::Step::kSpecial:
        special(s.data);
        break;
      case emuhost::Step::kCommand: {
        Answer a;
        if (s.null_data) {
          // run() passes a non-null text even for empty data, so a null pointer has to go to the
          // export directly.
          unsigned char reply[80];
          int n = 0;
          a.result = execute_(s.code, nullptr, reply, &n);
          a.reply.assign(reinterpret_cast<const char*>(reply), static_cast<std::size_t>(n));
        } else {
          a = run(s.code, s.data);
        }
        if (s.result) {
          EXPECT_EQ(a.result, *s.result) << where;
        }
        if (s.reply) {
          EXPECT_EQ(a.reply, *s.reply) << where;
        }
        break;
      }
    }
  }
  return true;
}

std::string Harness::readable_memory() {
  std::string out;
  for (int a = 0; a + 64 <= 10048; a += 64) {
    char data[16];
    // Four address digits, then the count: the second read sends 006464 and the last, the 157th,
    // 998464, which ends at byte 10047.
    std::snprintf(data, sizeof data, "%04d64", a);
    const Answer r = run('P', data);
    EXPECT_EQ(r.result, 0) << "P " << data;
    out += r.reply;
  }
  return out;
}

std::vector<std::string> reference_paper(const std::vector<std::string>& scripts, int width,
                                         const std::string& folder, const std::string& ident) {
  std::vector<std::string> lines;
  char cwd[4096];
  const std::string home = getcwd(cwd, sizeof cwd) ? cwd : ".";
  ::mkdir(folder.c_str(), 0700);
  if (::chdir(folder.c_str()) != 0) {
    ADD_FAILURE() << "cannot enter " << folder;
    return lines;
  }
  // Must precede the load, since the build reads its settings once per load.
  EXPECT_TRUE(vorn::testing::write_file("EMUL.INI", "COLUNAS=" + std::to_string(width) + "\n"));
  if (!ident.empty()) {
    EXPECT_TRUE(vorn::testing::write_file("VR4M_IDENT.TXT", ident));
  }
  {
    // The harness lives only in this block, so the build is unloaded while its folder is still the
    // working one.
    Harness h("FPEMU_RECORD.DLL");
    if (h.load()) {
      h.set_mode();
      // Scripts are opened from inside the folder, so a relative name is looked up there.
      for (const auto& s : scripts)
        if (!h.run_script(s)) break;
    } else {
      ADD_FAILURE() << h.error();
    }
  }
  // The recorder appends to this file, so a folder used before also gives the lines of earlier
  // runs.
  const std::string paper = vorn::testing::read_file("FPEMU_RECORD.paper");
  for (std::size_t start = 0; start < paper.size();) {
    const std::size_t nl = paper.find('\n', start);
    lines.push_back(paper.substr(start, nl == std::string::npos ? nl : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  EXPECT_EQ(::chdir(home.c_str()), 0);
  return lines;
}

}  // namespace fpemu::testing
