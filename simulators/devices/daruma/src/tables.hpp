// The simulator's tables (tables.cpp), for its frame parser and model.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "vorn/sim/daruma.hpp"

namespace vorn::sim::daruma {

// The argument length of 'R' 201 by its prefix: 0 while too short to
// tell, -1 for a prefix it does not know.
int prefix_args(std::string_view args);
// The canned registers (066, the clock, is computed).
std::map<int, std::string> default_registers();

}  // namespace vorn::sim::daruma

namespace vorn::sim::daruma {

// What a refusal means; the printer's code for it comes from its own table.
enum class Refusal {
  kState,          // not with the document as it stands
  kField,          // an argument not of the command's grammar
  kValue,          // a zero value, or one past what it applies to
  kItem,           // no such item, or one already cancelled
  kNotProgrammed,  // a tax rate or payment form not programmed
  kNotLinkable,    // no payment of that form, COO and value to link a document to
};
int refusal_code(Refusal r);

// Bytes as upper-case hexadecimal pairs, and back (false for a text that
// is not such pairs).
std::string hex_of(std::string_view bytes);
bool bytes_of_hex(std::string_view hex, std::string& out);

// Record `record` (from 1) of tables 017-020, built from the registers;
// empty for a table or record number it does not have.
std::string table_record(const std::map<int, std::string>& registers, int table, int record);

}  // namespace vorn::sim::daruma
