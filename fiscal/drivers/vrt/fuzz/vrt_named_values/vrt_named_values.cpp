// Every reader's positional read and the named-value reading at widths 1
// to 20, the table names, the rates and the header lines over an arbitrary
// reply taken by the receiver. No read passes the
// data field's closing ';', a destination of n + 1 bytes is never written
// past and always ends with its end mark.
#include <cstdint>
#include <cstring>

#include "driver.hpp"
#include "vorn/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fpvrt::aloca_buffers()) return 0;
  fpvrt::Receiver rx;
  fpvrt::inicia_recepcao(rx);
  int r = fpvrt::kContinue;
  for (size_t i = 0; i < size && r == fpvrt::kContinue; ++i) r = fpvrt::recebe_byte(rx, data[i]);
  (void)r;
  char out[fpvrt::kReplyBytes + 8];
  for (int offset : {18, 19, 20}) {
    for (unsigned char stop : {';', '"', '#'}) {
      for (int sz : {1, 8, fpvrt::kReplyBytes + 1}) {
        const int v = fpvrt::valor_posicional(offset, stop, out, sz);
        if (v == 0 && std::strlen(out) >= static_cast<std::size_t>(sz)) __builtin_trap();
        if (v != 0 && v != 30 && v != 46) __builtin_trap();
      }
    }
  }
  bool on = false;
  const int ind = fpvrt::valor_indicador(&on);
  if (ind != 0 && ind != 30) __builtin_trap();
  for (int n = 1; n <= 20; ++n) {
    for (int offset : {18, 19, 20}) {
      for (bool text : {false, true}) {
        char dest[32];
        std::memset(dest, 0x5A, sizeof dest);
        const int v = fpvrt::valor_nomeado(dest, n, offset, text);
        if (v == 0) {
          if (dest[n] != 0 || std::strlen(dest) > static_cast<std::size_t>(n)) __builtin_trap();
        } else if (v != 30 && v != 46) {
          __builtin_trap();
        }
        if (static_cast<unsigned char>(dest[n + 1]) != 0x5A) __builtin_trap();
      }
    }
  }
  // The table names and rates: found in this reply or refused, never
  // written past their records.
  for (bool cnf : {false, true}) {
    for (int printer : {0, 1, 9, 10, 14}) {
      char name[17];
      std::memset(name, 0x5A, sizeof name);
      const int v = fpvrt::nome_da_resposta(cnf, printer, name);
      if (v != 0 && v != 30) __builtin_trap();
      if (v == 0 && (name[15] != 0 || std::strlen(name) > 15)) __builtin_trap();
      if (static_cast<unsigned char>(name[16]) != 0x5A) __builtin_trap();
    }
  }
  for (int index : {0, 8, 9, 15}) {
    unsigned char rec[sizeof(ECFIF_tributacao) + 1];
    std::memset(rec, 0x5A, sizeof rec);
    const int v = fpvrt::aliquota_da_resposta(index, reinterpret_cast<ECFIF_tributacao*>(rec));
    if (v != 0 && v != 1 && v != 30) __builtin_trap();
    if (v == 0 && ((rec[0] != 0 && rec[0] != 20) || rec[3] != 0 || rec[6] != '.' || rec[9] != 0)) {
      __builtin_trap();
    }
    if (rec[10] != 0x5A) __builtin_trap();
  }
  // The header lines over the data field, in both forms.
  const int end = fpvrt::fim_dados();
  if (end > 19) {
    const unsigned char* reply = fpvrt::link().reply;
    for (int count : {1, 48, 96, fpvrt::kReplyBytes}) {
      for (bool second : {false, true}) {
        char line[fpvrt::kReplyBytes + 2];
        line[count < fpvrt::kReplyBytes ? count + 1 : fpvrt::kReplyBytes + 1] = 0x5A;
        const int n = fpvrt::limpa_cabecalho(line, reply + 19, reply + end, count, second);
        if (n < 0 || n > count || line[n] != 0 ||
            std::strlen(line) != static_cast<std::size_t>(n)) {
          __builtin_trap();
        }
        if (count < fpvrt::kReplyBytes && line[count + 1] != 0x5A) __builtin_trap();
      }
    }
  }
  vorn::drv::le_bcd2(static_cast<int>(size % 64));
  return 0;
}
