// The executor's tables (tables.cpp).
#pragma once

namespace fpep {

struct SizeRow {
  int command, data;
};
// One data field of a reply record: its width and kind (T left-aligned and
// blank-padded, J right-aligned and blank-padded, N right-aligned and
// zero-padded).
struct Column {
  int width;
  char kind;
};
struct Layout {
  int command;
  int min_fields;
  const Column* columns;
  int count;
};

// The data size of the reply-size table, -1 when not listed.
int table_data_size(int command);
const Layout* find_layout(int command);
const Layout* layouts(int* count);
int record_bytes(const Layout& l);
bool without_layout(int command);
bool has_handler(int command);
// The result of a printer return code, -1 when the table lacks it.
int code_result(int code);
int code_rows();

}  // namespace fpep
