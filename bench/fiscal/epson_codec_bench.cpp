// fpepson's link codec, inside the driver (fpepson_obj): encoding a field
// of escape bytes, and decoding a full reply field by field beside a
// one-pass field index of the same reply and a memcpy of its bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver.hpp"

namespace {

// The largest all-escape field a message holds: stuffed, with its FS,
// 4095 bytes (2048 such bytes would stuff to 4097 and are refused).
void BM_EncodeEscapeField(benchmark::State& state) {
  const std::vector<unsigned char> field(2047, 0x1C);
  for (auto _ : state) {
    fpep::ClearMessage();
    if (fpep::AddField(field.data(), static_cast<int>(field.size())) != 0)
      state.SkipWithError("refused");
    benchmark::DoNotOptimize(fpep::ps().out.data[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * field.size()));
}
BENCHMARK(BM_EncodeEscapeField);

// A complete reply of n fields filling most of the reply area, fed to the
// state machine once.
std::string reply_of(int fields) {
  std::string body = "\x02\x81";
  const int each = (4000 / fields) - 2;
  for (int k = 0; k < fields; ++k) {
    if (k) body.push_back('\x1C');
    for (int i = 0; i < each; ++i) body.push_back(static_cast<char>('A' + (i + k) % 26));
    body.push_back('\x1B');
    body.push_back('\x1C');  // one escaped byte per field
  }
  body.push_back('\x03');
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  char d[5];
  std::snprintf(d, sizeof d, "%04X", sum & 0xFFFF);
  return body + d;
}

void load(const std::string& reply) {
  fpep::ProtocolState& s = fpep::ps();
  s.rx_state = fpep::kWaitAck;
  s.link_status = fpep::kPending;
  s.rx_pos = 0;
  fpep::ReceiveByte(0x06);
  for (unsigned char b : reply) fpep::ReceiveByte(b);
}

void BM_DecodeFieldByField(benchmark::State& state) {
  load(reply_of(static_cast<int>(state.range(0))));
  if (fpep::LinkStatus() != fpep::kComplete) state.SkipWithError("incomplete");
  static unsigned char buf[fpep::kAreaSize];
  for (auto _ : state) {
    const int n = fpep::CountFields();
    for (int k = 1; k <= n; ++k) {
      int len = 0;
      fpep::GetF(buf, sizeof buf, &len, k);
      benchmark::DoNotOptimize(len);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fpep::ps().reply_length);
}
BENCHMARK(BM_DecodeFieldByField)->Arg(60)->Arg(70);

// One pass over the reply recording where each field starts and ends,
// then each field copied unstuffed from its span.
void BM_DecodeOneIndex(benchmark::State& state) {
  load(reply_of(static_cast<int>(state.range(0))));
  const fpep::ProtocolState& s = fpep::ps();
  static unsigned char buf[fpep::kAreaSize];
  std::vector<int> starts;
  starts.reserve(4096);
  for (auto _ : state) {
    starts.clear();
    starts.push_back(s.frame_start + 1);
    bool esc = false;
    const int end = s.reply_length - 4;
    for (int i = s.frame_start + 1; i < end; ++i) {
      const unsigned char b = s.reply[i];
      if (esc) {
        esc = false;
      } else if (b == 0x1B) {
        esc = true;
      } else if (b == 0x1C || b == 0x03) {
        starts.push_back(i + 1);
      }
    }
    for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
      int len = 0;
      esc = false;
      for (int i = starts[k]; i < starts[k + 1] - 1; ++i) {
        const unsigned char b = s.reply[i];
        if (!esc && b == 0x1B) {
          esc = true;
          continue;
        }
        esc = false;
        buf[len++] = b;
      }
      benchmark::DoNotOptimize(len);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.reply_length);
}
BENCHMARK(BM_DecodeOneIndex)->Arg(60)->Arg(70);

void BM_Memcpy(benchmark::State& state) {
  load(reply_of(60));
  static unsigned char buf[fpep::kAreaSize];
  const fpep::ProtocolState& s = fpep::ps();
  for (auto _ : state) {
    std::memcpy(buf, s.reply, static_cast<std::size_t>(s.reply_length));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.reply_length);
}
BENCHMARK(BM_Memcpy);

}  // namespace

BENCHMARK_MAIN();
