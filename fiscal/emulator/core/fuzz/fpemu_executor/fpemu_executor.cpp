// The executor fed any command code and data against the recording
// back-end: two bytes of code, a byte of print width, a byte of scripted
// line answer, then the data text. The back-end offers a cheque printer, a
// CMC-7 reader and authentication, so every device command runs.
#include "fpemu/core.hpp"
#include "../../tests/recorder.hpp"
#include "vorn/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::fuzz::Input in(data, size);
  const int low = in.byte();
  const int code = static_cast<int16_t>(low | (in.byte() << 8));
  rec::reset();
  rec::script().columns = in.byte();
  rec::script().line_answer = static_cast<int16_t>(in.byte() % 3);
  rec::script().cheque = 1;
  rec::script().cmc7 = 1;
  rec::script().resources = 0x02;
  rec::script().cmc7_text = "<00100012<0010001234>123456789012:";
  const std::string text = in.rest();
  auto copy = vorn::fuzz::exact_copy(text);
  uint8_t reply[fpemu::kReplySize];
  int length = -1;
  // the memory files go to a folder of this process
  static const std::string folder = vorn::fuzz::scratch_dir();
  fpemu::executa_comando_ecf(folder.c_str(), code, copy.get(), reply, &length);
  if (length < 0 || length > fpemu::kReplySize) __builtin_trap();
  if (rec::count(rec::Op::kImprimeLinha) > 3) __builtin_trap();
  return 0;
}
