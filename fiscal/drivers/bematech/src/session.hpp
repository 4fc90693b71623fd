// What the session, the readers and the driver files share among
// themselves (the rest of the driver sees driver.hpp only).
#pragma once
#include "driver.hpp"

namespace fpbm {

// The answer to a reply shorter than its reader takes: a wrong answer, and
// for the clock its own code.
inline constexpr int kShortReply = 12;
inline constexpr int kShortClock = 30;

// Bytes at..at + count - 1 of the last reply, counted from the ACK; null
// when the reply does not hold them all. Every reader takes its bytes
// through here (or reply_data) and answers a null with kShortReply, so no
// reply is read past its length.
inline const unsigned char* reply_at(int at, int count) {
  const unsigned char* r = protocol_buffer();
  return r && at >= 0 && count >= 0 && at + count <= reply_length() ? r + at : nullptr;
}
// The first count data bytes (from reply byte 3).
inline const unsigned char* reply_data(int count) { return reply_at(3, count); }
inline int reply_data_length() { return reply_length() > 3 ? reply_length() - 3 : 0; }
// One byte of the last reply counted from the ACK (a status byte, or one a
// reader has checked the reply holds); 0 outside the reply.
inline unsigned char reply_byte(int at) {
  const unsigned char* r = reply_at(at, 1);
  return r ? *r : 0;
}
// Parameter number read with *data at its first count data bytes: the read's
// failure, or kShortReply.
inline int read_parameter(int number, int count, const unsigned char** data) {
  const int r = le_parametro(number);
  if (r != 0) return r;
  *data = reply_data(count);
  return *data ? 0 : kShortReply;
}

// Files of the working folder (files.cpp).
inline constexpr const char* kCooFile = "BMTCOOIN.TXT";
inline constexpr const char* kPayFormFile = "BMTCFPAG.CFG";
inline constexpr const char* kReportIndexFile = "VRELATG.TMP";
int grava_arquivo_cooin(int steps);
inline int le_arquivo_cooin(char* buffer7) {
  return vorn::drv::le_arquivo_cooin(kCooFile, buffer7);
}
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
