// fpvelmora's serial transport: the frame, the sequence, the port set-up,
// the byte-step receiver and the status-checked exchange.
#pragma once
#include <cstdint>

#include "front/front.hpp"

namespace velmora::serial {

inline constexpr int kReplyRoom = 209;  // ESC, status, sequence (2), count, 203 data, check
inline constexpr int kFrameRoom = kMaxData + 7;

// The receiver of one reply, one byte a call.
struct Receiver {
  unsigned char bytes[kReplyRoom] = {};
  int count = 0;
  unsigned char expected[2] = {};  // the sequence field of the frame it answers
};

// What rx_step answers besides a result.
inline constexpr int kMore = -1;    // keep reading
inline constexpr int kHeader = -2;  // the count is in: the rest must come within 5 s

void rx_start(Receiver& rx, const unsigned char* sequence_field);
// One received byte: kMore, kHeader, or the result of the reply: 0 a reply
// for the expected sequence whose check is good, 31 a bad check or '#', 38
// '%', 32 '&'.
int rx_step(Receiver& rx, unsigned char byte);
// An accepted reply into the reply cells: its code (34 for a status below
// '0', 'X' 10, 'Y' 5), the data copied.
int take_reply(const Receiver& rx);
// The status block of the query about the frame whose sequence field is
// given: 41, 33, 42, 43, or the code of the status character.
int decode_status(const unsigned char* data, int count, const unsigned char* sequence_field);

// The frame of a command (n + 7 bytes) under the next sequence.
int build_frame(const Command& c, unsigned char* out);
unsigned char proxima_sequencia();

void configura_serial();
bool port_configured();
int transmite_byte(unsigned char byte);
int transmite_bytes(const unsigned char* bytes, int count);
int le_resposta(const unsigned char* sequence_field);
// One frame and its reply: the result; the frame stays in `frame`.
int troca_quadro(const Command& c, unsigned char* frame);
int executa_com_status(const Command& c);

// Back to the load values (the sequence, the port mark): the tests' fixture.
void reset_transport();

}  // namespace velmora::serial
