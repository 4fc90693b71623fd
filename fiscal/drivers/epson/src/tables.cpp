// The executor's tables: reply sizes, reply layouts, the commands with a
// handler or without a layout, and the printer's return codes.
#include "tables.hpp"

namespace fpep {

namespace {

// Describes the printer's protocol as constant tables, with small linear searches over them. A
// command number leads to the size of its reply data and, where the reply has fixed columns, to a
// layout of widths and kinds; a return code leads to the driver's own result. Where a command is
// in both the size and layout tables, the column widths add up to the listed size, so the two must
// be changed together.
constexpr SizeRow kSizes[] = {
    {0x0402, 129},  {0x0507, 277},  {0x0513, 1},    {0x0542, 342},  {0x0561, 10},   {0x0581, 4},
    {0x0724, 80},   {0x080A, 67},   {0x0906, 279},  {0x0907, 74},   {0x090A, 26},   {0x090B, 165},
    {0x090D, 2000}, {0x090E, 2007}, {0x0910, 2000}, {0x0940, 2005}, {0x0942, 2005},
};

#define W(width, kind) \
  { width, kind }
// Adds up to the 129 bytes listed for 0x0402: five texts of 20, then 15, 3, 3 and 8.
constexpr Column k0402[] = {W(20, 'T'), W(20, 'T'), W(20, 'T'), W(20, 'T'), W(20, 'T'),
                            W(15, 'J'), W(3, 'N'),  W(3, 'N'),  W(8, 'N')};
constexpr Column k0502[] = {W(8, 'N'), W(6, 'N')};
constexpr Column k0507[] = {W(40, 'T'), W(40, 'T'), W(40, 'T'), W(40, 'T'), W(40, 'T'), W(20, 'T'),
                            W(20, 'T'), W(20, 'T'), W(3, 'N'),  W(4, 'T'),  W(8, 'N'),  W(2, 'N')};
constexpr Column k050D[] = {W(15, 'T'), W(1, 'N')};
constexpr Column k0511[] = {W(1, 'T')};
// Used by both 0x0585 and 0x0586, so a change of width here alters two replies.
constexpr Column k0585[] = {W(1, 'N'), W(1, 'N')};
constexpr Column k080A[] = {W(8, 'N'), W(6, 'N'), W(8, 'N'), W(6, 'N'), W(6, 'N'),
                            W(6, 'N'), W(6, 'N'), W(6, 'N'), W(6, 'N'), W(6, 'N'),
                            W(1, 'T'), W(1, 'T'), W(1, 'T')};
constexpr Column k0810[] = {W(1, 'N')};
constexpr Column k0901[] = {W(2, 'N')};
// Has four columns, but its row in kLayouts gives 3 as min; in the other rows min equals the
// number of columns.
constexpr Column k0902[] = {W(15, 'T'), W(13, 'N'), W(13, 'N'), W(1, 'N')};
// One column of 18, one of 14 and nineteen of 13 make the 279 bytes listed for 0x0906.
constexpr Column k0906[] = {W(18, 'N'), W(14, 'N'), W(13, 'N'), W(13, 'N'), W(13, 'N'), W(13, 'N'),
                            W(13, 'N'), W(13, 'N'), W(13, 'N'), W(13, 'N'), W(13, 'N'), W(13, 'N'),
                            W(13, 'N'), W(13, 'N'), W(13, 'N'), W(13, 'N'), W(13, 'N'), W(13, 'N'),
                            W(13, 'N'), W(13, 'N'), W(13, 'N')};
// The fourteen widths add up to 74, the size listed for 0x0907.
constexpr Column k0907[] = {W(6, 'N'), W(6, 'N'), W(6, 'N'), W(6, 'N'), W(4, 'N'),
                            W(4, 'N'), W(6, 'N'), W(6, 'N'), W(4, 'N'), W(6, 'N'),
                            W(4, 'N'), W(4, 'N'), W(6, 'N'), W(6, 'N')};
constexpr Column k0908[] = {W(2, 'N'), W(10, 'N'), W(10, 'N'), W(13, 'N')};
constexpr Column k090A[] = {W(3, 'N'), W(3, 'N'), W(1, 'T'), W(1, 'T'), W(1, 'T'), W(1, 'T'),
                            W(1, 'T'), W(1, 'T'), W(1, 'T'), W(3, 'N'), W(3, 'N'), W(1, 'T'),
                            W(1, 'T'), W(1, 'T'), W(1, 'T'), W(3, 'N')};
// Sixteen columns of 10, one of 1 and one of 4 make the 165 bytes listed for 0x090B.
constexpr Column k090B[] = {W(10, 'N'), W(10, 'N'), W(10, 'N'), W(10, 'N'), W(10, 'N'), W(10, 'N'),
                            W(10, 'N'), W(10, 'N'), W(10, 'N'), W(10, 'N'), W(10, 'N'), W(10, 'N'),
                            W(10, 'N'), W(10, 'N'), W(10, 'N'), W(10, 'N'), W(1, 'T'),  W(4, 'N')};
constexpr Column k0A03[] = {W(14, 'N')};
// Serves 0x0E1A as well as 0x0A05.
constexpr Column k0A05[] = {W(13, 'N'), W(13, 'N')};
constexpr Column k0A0A[] = {W(6, 'N'), W(14, 'N'), W(13, 'N'), W(3, 'N'), W(3, 'N'), W(3, 'N'),
                            W(2, 'N'), W(2, 'N'),  W(2, 'N'),  W(2, 'N'), W(2, 'N')};
#undef W

// The column count comes from the array, so it follows when a column is added. min is written by
// hand and has to be updated with it.
#define L(command, min, cols) \
  { command, min, cols, static_cast<int>(sizeof cols / sizeof cols[0]) }
constexpr Layout kLayouts[] = {
    L(0x0402, 9, k0402),  L(0x0502, 2, k0502), L(0x0507, 12, k0507), L(0x050D, 2, k050D),
    L(0x0511, 1, k0511),  L(0x0585, 2, k0585), L(0x0586, 2, k0585),  L(0x080A, 13, k080A),
    L(0x0810, 1, k0810),  L(0x0901, 1, k0901), L(0x0902, 3, k0902),  L(0x0906, 21, k0906),
    L(0x0907, 14, k0907), L(0x0908, 4, k0908), L(0x090A, 16, k090A), L(0x090B, 18, k090B),
    L(0x0A03, 1, k0A03),  L(0x0A05, 2, k0A05), L(0x0A0A, 11, k0A0A), L(0x0E1A, 2, k0A05),
};
#undef L

// Both have a row in kSizes but none in kLayouts, so find_layout gives null for them; this list
// tells them apart from a command that is simply unknown.
constexpr int kWithoutLayout[] = {0x090E, 0x0910};

// Return codes and their results, searched in order.
struct CodeRange {
  // Both ends belong to the range; a single code has first equal to last.
  int first, last, result;
};
// The ranges don't overlap, so each listed code has one result and the order of rows doesn't
// affect it. A new row that overlaps an earlier one would lose to it.
constexpr CodeRange kCodes[] = {
    {0x0000, 0x0000, 0},
    {0x0A0A, 0x0A0A, 0},
    // 1: wrong state for the command
    {0x0101, 0x0102, 1},
    {0x0106, 0x0108, 1},
    {0x051E, 0x051E, 1},
    {0x0801, 0x0802, 1},
    {0x080A, 0x080C, 1},
    {0x080F, 0x080F, 1},
    {0x0A01, 0x0A02, 1},
    {0x0A08, 0x0A09, 1},
    {0x0A0F, 0x0A0F, 1},
    {0x0A11, 0x0A12, 1},
    {0x0A17, 0x0A19, 1},
    {0x0A1C, 0x0A1F, 1},
    {0x0A25, 0x0A2B, 1},
    {0x0E03, 0x0E03, 1},
    {0x0E05, 0x0E09, 1},
    {0x0E0C, 0x0E0F, 1},
    {0x0E11, 0x0E11, 1},
    {0x0E13, 0x0E13, 1},
    {0x0E18, 0x0E1A, 1},
    // 2: a bad parameter
    {0x0201, 0x0201, 2},
    {0x0203, 0x0217, 2},
    {0x0505, 0x0505, 2},
    {0x0508, 0x0508, 2},
    {0x050D, 0x0510, 2},
    {0x0513, 0x0514, 2},
    {0x0517, 0x0517, 2},
    {0x051A, 0x051D, 2},
    {0x051F, 0x0522, 2},
    {0x0701, 0x0704, 2},
    {0x0902, 0x0906, 2},
    {0x0909, 0x0909, 2},
    {0x090C, 0x090C, 2},
    {0x090F, 0x0917, 2},
    {0x0A03, 0x0A05, 2},
    {0x0A07, 0x0A07, 2},
    {0x0A0B, 0x0A0C, 2},
    {0x0A0E, 0x0A0E, 2},
    {0x0A13, 0x0A14, 2},
    {0x0A16, 0x0A16, 2},
    {0x0A1A, 0x0A1B, 2},
    {0x0A20, 0x0A24, 2},
    {0x0E02, 0x0E02, 2},
    {0x0E04, 0x0E04, 2},
    {0x0E0A, 0x0E0A, 2},
    {0x0E10, 0x0E10, 2},
    {0x0E12, 0x0E12, 2},
    {0x0E14, 0x0E14, 2},
    {0x0E1B, 0x0E1B, 2},
    {0x0E1E, 0x0E1E, 2},
    {0x0901, 0x0901, 3},
    {0x0A06, 0x0A06, 3},
    {0x0509, 0x0509, 4},
    {0x050C, 0x050C, 4},
    {0x0518, 0x0519, 4},
    {0x0602, 0x0602, 4},
    {0x0605, 0x0605, 4},
    {0x0608, 0x0608, 4},
    {0x0E16, 0x0E16, 4},
    {0x0E1C, 0x0E1D, 4},
    {0x0601, 0x0601, 5},
    {0x0803, 0x0803, 5},
    {0x0603, 0x0604, 9},
    {0x0606, 0x0607, 9},
    {0x0304, 0x0305, 11},
    {0x0001, 0x0003, 12},
    {0x0301, 0x0301, 12},
    {0x0303, 0x0303, 12},
    {0x0306, 0x0306, 12},
    {0x0516, 0x0516, 12},
    {0x0609, 0x0609, 12},
    {0xFFFF, 0xFFFF, 12},
    {0x0202, 0x0202, 15},
    {0x0307, 0x0307, 15},
    {0x0804, 0x0804, 16},
    {0x0808, 0x0808, 16},
    {0x080D, 0x080D, 16},
    {0x0501, 0x0503, 18},
    {0x080E, 0x080E, 18},
    {0x0907, 0x0908, 19},
    {0x0E0B, 0x0E0B, 19},
    {0x0E15, 0x0E15, 19},
    {0x0E17, 0x0E17, 19},
    {0x3003, 0x3007, 22},
    {0x0E01, 0x0E01, 24},
    {0x3001, 0x3002, 26},
    {0x0805, 0x0805, 28},
};

}  // namespace

// Gives -1 for a command without a row, even if it has a layout: 0x0502 has columns but no size
// here.
int table_data_size(int command) {
  for (const auto& r : kSizes) {
    if (r.command == command) return r.data;
  }
  return -1;
}

// The pointer leads into the constant table, so it stays valid and must not be freed. Null means
// the command has no row.
const Layout* find_layout(int command) {
  for (const auto& l : kLayouts) {
    if (l.command == command) return &l;
  }
  return nullptr;
}

// Sums all columns, including those beyond min: 0x0502 gives 8 + 6 = 14, and 0x0902 gives 42 with
// its fourth column.
int record_bytes(const Layout& l) {
  int n = 0;
  for (int k = 0; k < l.count; ++k) n += l.columns[k].width;
  return n;
}

bool without_layout(int command) {
  for (int c : kWithoutLayout) {
    if (c == command) return true;
  }
  return false;
}

// These three commands have a size in kSizes but no column layout.
bool has_handler(int command) {
  return command == 0x0542 || command == 0x0940 || command == 0x0942;
}

// For example 0x0A18 lies between 0x0A17 and 0x0A19 and gives 1, while 0x0A0D is in no range and
// gives -1. The code must come as a positive number: 0xFFFF gives 12, but an int of -1 matches
// nothing.
int code_result(int code) {
  for (const auto& r : kCodes) {
    if (code >= r.first && code <= r.last) return r.result;
  }
  return -1;
}

// Counts codes, not table rows: the range 0x0203 to 0x0217 alone adds 21.
int code_rows() {
  int n = 0;
  for (const auto& r : kCodes) n += r.last - r.first + 1;
  return n;
}

// count is written without a check, so it must point to an int; the array returned is the driver's
// own constant table.
const Layout* layouts(int* count) {
  *count = static_cast<int>(sizeof kLayouts / sizeof kLayouts[0]);
  return kLayouts;
}

}  // namespace fpep
