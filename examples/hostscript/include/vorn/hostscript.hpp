// The script reader of the example hosts. A line holds an export name, its
// arguments (texts in double quotes with \x, \n, \" and \\ escapes,
// integers, null; with `words` also bare words such as &reply or buf:16
// that the host gives a meaning) and optionally "= n", the expected
// result. "#" starts a comment; a blank or comment line has an empty name.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace vorn::hostscript {

struct Value {
  enum Kind { kInt, kText, kNull, kWord } kind = kNull;
  long long number = 0;
  std::string text;  // the text, or the word
};

struct Line {
  int number = 0;
  std::string name;
  std::vector<Value> args;
  std::optional<long long> expected;
};

// Bare words are refused unless `words`.
bool parse_value(const std::string& s, std::size_t& i, Value* v, std::string* why,
                 bool words = false);
// One script line; false with a reason when it does not parse.
bool parse_line(const std::string& s, Line* line, std::string* why, bool words = false);

// The whole text of a script file; false with a reason that says what is
// wrong: the system's error (missing, unreadable), a folder, an empty file,
// or bytes that no script holds (a NUL or a control byte other than tab,
// CR and LF: a binary file given by mistake). Latin-1 bytes are text.
bool read_script(const std::string& path, std::string* text, std::string* why);

}  // namespace vorn::hostscript
