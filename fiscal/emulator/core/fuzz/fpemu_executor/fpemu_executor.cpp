// The executor fed any command code and data against the recording
// back-end: two bytes of code, a byte of print width, a byte of scripted
// line answer, then the data text. The memory is provisioned once and the
// day opened, so the documents' handlers run past their state checks; the
// inputs then work that one memory, as a host's commands do. The back-end
// offers a cheque printer, a CMC-7 reader and authentication, so every
// device command runs.
#include <cstdio>
#include <string>

#include "../../tests/recorder.hpp"
#include "fpemu/core.hpp"
#include "vorn/fuzz.hpp"

namespace {

int run(const std::string& folder, int code, const char* data) {
  uint8_t reply[fpemu::kReplySize];
  int length = -1;
  return fpemu::executa_comando_ecf(folder.c_str(), code, data, reply, &length);
}

// A formatted fiscal memory with its serial number, an owner, rates, a
// voucher type and a payment form, and the day open (state 2).
void provision(const std::string& folder) {
  rec::reset();
  const char ident[] = "ECF=0007\nSERIE=87654321\nPROPRIETARIO1=LOJA DE TESTE\n";
  vorn::fuzz::write_file("VR4M_IDENT.TXT", reinterpret_cast<const uint8_t*>(ident),
                         sizeof ident - 1);
  vorn::fuzz::write_file("Q91Q0003.XXX", reinterpret_cast<const uint8_t*>("\n"), 1);
  run(folder, 'D', "");
  run(folder, 'E', "1234567A");
  run(folder, 'F', "");
  std::remove((folder + "/Q91Q0003.XXX").c_str());
  for (const char* d : {"001800", "011200", "100500"}) run(folder, 'Z', d);
  for (const char* d : {"+01SANGRIA", "-02SUPRIMENTO", "P01DINHEIRO", "P02CARTAO"})
    run(folder, 'W', d);
  run(folder, '1', "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::fuzz::Input in(data, size);
  const int low = in.byte();
  const int code = static_cast<int16_t>(low | (in.byte() << 8));
  // the memory files go to a folder of this process
  static const std::string folder = [] {
    const std::string f = vorn::fuzz::scratch_dir();
    provision(f);
    return f;
  }();
  rec::reset();
  rec::script().columns = in.byte();
  const int line_answer = in.byte() % 3;
  rec::script().line_answer = static_cast<int16_t>(line_answer);
  rec::script().cheque = 1;
  rec::script().cmc7 = 1;
  rec::script().resources = 0x02;
  rec::script().cmc7_text = "<00100012<0010001234>123456789012:";
  const std::string text = in.rest();
  auto copy = vorn::fuzz::exact_copy(text);
  uint8_t reply[fpemu::kReplySize];
  int length = -1;
  fpemu::executa_comando_ecf(folder.c_str(), code, copy.get(), reply, &length);
  if (length < 0 || length > fpemu::kReplySize) __builtin_trap();
  // A line answered "busy" is tried three times, never more.
  const int lines = rec::count(rec::Op::kImprimeLinha);
  if ((code == '!' || code == '"') && lines > 3) __builtin_trap();
  if (line_answer == 1 && lines % 3 != 0) __builtin_trap();
  return 0;
}
