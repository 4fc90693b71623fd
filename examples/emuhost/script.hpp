// The command scripts of emuhost (and of fpemu_harness): one step a line.
//   'c' "data" = n -> "bytes"   a command by character (or a decimal code),
//                               its data (\x escapes; null; none: empty), the
//                               expected result and reply (both optional)
//   special NN "text"           code 32756 with NN and the text
//   describe "FILE"             the detailed report
//   port N                      FPEMU_acerta_porta_serial
//   reload                      unload the build, load it and set the mode
//   crash                       SIGKILL at once
//   # comment
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace emuhost {

struct Step {
  enum Kind { kCommand, kSpecial, kDescribe, kPort, kReload, kCrash } kind = kCommand;
  int line = 0;  // in the script, from 1
  int code = 0;  // kCommand; kPort: the port
  bool null_data = false;
  std::string data;  // kCommand, kSpecial (NN and text), kDescribe (file)
  std::optional<int> result;
  std::optional<std::string> reply;
};

// Parses the whole script; false with "line N: what" in `error` at the
// first line that is not a step.
bool parse_script(const std::string& text, std::vector<Step>* steps, std::string* error);

// "0a 41 ..  |.A|" style: the bytes in hex and their printable text.
std::string describe_bytes(const std::string& bytes);

}  // namespace emuhost
