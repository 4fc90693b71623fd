// What the session, the readers and the driver files share among
// themselves (the rest of the driver sees driver.hpp only).
#pragma once
#include "driver.hpp"

namespace fpbm {

// Data bytes of the last reply (from reply byte 3) and their count.
inline const unsigned char* reply_data() {
  const unsigned char* r = protocol_buffer();
  static const unsigned char kNothing[4] = {};
  return r && reply_length() > 3 ? r + 3 : kNothing;
}
inline int reply_data_length() { return reply_length() > 3 ? reply_length() - 3 : 0; }
// A reply byte counted from the ACK; 0 outside the reply.
inline unsigned char reply_byte(int at) {
  const unsigned char* r = protocol_buffer();
  return r && at >= 0 && at < reply_length() ? r[at] : 0;
}

// Files of the working folder (files.cpp).
inline constexpr const char* kCooFile = "BMTCOOIN.TXT";
inline constexpr const char* kPayFormFile = "BMTCFPAG.CFG";
inline constexpr const char* kReportIndexFile = "VRELATG.TMP";
int grava_arquivo_cooin(int steps);
int le_arquivo_cooin(char* buffer7);
void ensure_coo_file();  // written with the COO plus 1 when missing
int carrega_formas_pagto();
void free_payforms();
const char* payform_name(int index);  // 17 bytes; null when not loaded

// A management report is open on the printer (by the opening with a report
// or the X reading with one): the document state, opening byte 6, nothing
// pending, the block marked changed (session.cpp).
void report_opened();

// Readers (readers.cpp).
int le_estado(uint8_t* state);
void free_info_cache();

// BCD helpers.
inline int bcd_value(unsigned char b) { return (b >> 4) * 10 + (b & 0x0F); }
uint64_t bcd_number(const unsigned char* bytes, int count);

}  // namespace fpbm
