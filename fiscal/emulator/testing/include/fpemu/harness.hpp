// Drives an emulator build through its seven exports, as the redirector
// does: loads it by its Windows name, sets a mode, runs commands and tables
// of them, special sub-commands and the report, unloads and loads it
// again, reads the printed paper and provisions a memory.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fpemu::testing {

inline constexpr int kSpecialBase = 32752;

struct Answer {
  int result = -1;
  std::string reply;
};

// One row of a command table. `reply` is checked unless `any_reply`.
struct Row {
  int code;
  std::string data;
  int result;
  std::string reply = {};
  bool any_reply = false;
};

// What provision() sets up in the memory folder.
struct Provisioning {
  std::string ecf = "0001";
  std::string serial = "87654321";
  std::vector<std::string> owners = {"LOJA DE TESTE LTDA", "RUA DAS FLORES 10"};
  // 'Z' data: two-digit index and four digits.
  std::vector<std::string> rates = {"001800", "011200", "100500"};
  // 'W' data: '+' or '-' and two digits (voucher types), 'P' and two
  // digits (payment forms), then the name.
  std::vector<std::string> programs = {"+01SANGRIA", "-02SUPRIMENTO", "P01DINHEIRO", "P02CARTAO"};
  bool summer_time = false;
};

// The reference paper of emuhost scripts at a print width. They run on
// "FPEMU_RECORD.DLL", the core with a back-end that records what it
// prints, in `folder` (made when missing; the working folder while they
// run), which gets `ident` as its VR4M_IDENT.TXT when that is not empty.
// Answers the paper's lines: each line as the core sent it, "[exp]" before
// an expanded one, and "[avanca n]", "[gaveta]", "[barras type text]",
// "[qrcode data]" (or "[qrcode data|text]") for what is not a line. A
// script that does not load or parse is a gtest failure.
std::vector<std::string> reference_paper(const std::vector<std::string>& scripts, int width,
                                         const std::string& folder, const std::string& ident = {});

class Harness {
 public:
  // `memory_folder`: where the build keeps its files (the working folder
  // when empty); the harness reads them there.
  explicit Harness(std::string windows_name, std::string memory_folder = {});
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Loads the build and binds the seven exports; false (with the loader's
  // text in error()) when the library or an export is missing.
  bool load();
  void unload();
  bool reload() {
    unload();
    return load();
  }
  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }

  // The exports.
  int set_port(int port);
  Answer run(int code, std::string_view data = {});
  int result(int code, std::string_view data = {}) { return run(code, data).result; }
  int special_base();
  int describe(const char* file_name, int detailed);
  const char* version_internal();
  const char* version_library();
  const char* version_data();
  // A raw export address, for the export checks.
  void* symbol(const char* name) const;

  // base + 2 (mode 1, the default), + 3 (mode 2) or + 5.
  int set_mode(int offset = 2) { return result(kSpecialBase + offset); }
  int special(std::string_view data) { return result(kSpecialBase + 4, data); }
  // Runs each row and checks its result and reply (gtest failures name the
  // row).
  void run_rows(const std::vector<Row>& rows);

  // Files of the memory folder: "Q91Q%04d.XXX" and any other name.
  std::string memory_file(int number) const;
  std::string folder_file(std::string_view name) const;
  bool exists(int number) const;
  void create(int number) const;  // a marker holding a single LF
  void remove(int number) const;
  // File 1 as bytes, or as lines without their CR LF.
  std::string paper() const;
  std::vector<std::string> paper_lines() const;

  // Identification settings, a reload (so that the memory loads with them)
  // and mode 1, intervention, formatting, serial, owner, rates, payment
  // forms and voucher types, the end of intervention and a first command
  // counting the restart. Stops at the first command that fails and
  // answers its result (0 when all ran; -1 when the build did not load).
  int provision(const Provisioning& p = {});
  // Runs an emuhost script (examples/emuhost/script.hpp), each command's
  // expectations checked as gtest failures naming the script line; `reload`
  // reloads the build and sets mode 1; `crash` cannot run in process and
  // fails. False when the script does not parse.
  bool run_script(const std::string& file);

  // The memory bytes 'P' reads, 64 at a time from address 0 to 10047 (the
  // image offsets a four-digit address reaches).
  std::string readable_memory();

 private:
  std::string name_;
  std::string folder_;
  std::string error_;
  void* handle_ = nullptr;
  int (*set_port_)(int) = nullptr;
  int (*execute_)(int, const char*, unsigned char*, int*) = nullptr;
  int (*base_)() = nullptr;
  int (*describe_)(const char*, int) = nullptr;
  const char* (*internal_)() = nullptr;
  const char* (*library_)() = nullptr;
  const char* data_ = nullptr;
};

}  // namespace fpemu::testing
