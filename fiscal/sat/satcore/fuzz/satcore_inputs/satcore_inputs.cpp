// Every outside input of the SAT layer that needs no device: a reply text
// in the reply record, a command text in the splitter, a reply written
// into SATDRV_INFO and info_sat (the documents must parse again), and a
// status document read back. Input: the first byte picks the part, the
// rest (up to its first NUL) is the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command.hpp"
#include "core.hpp"
#include "operations.hpp"
#include "vorn/xmlwrap.h"

namespace {

struct Handle {
  XMLWRAP* h = nullptr;
  Handle() { XMLWRAP_inicializa(&h); }
  ~Handle() { XMLWRAP_descarta(&h); }
};

// A written document saved as text must load again.
void must_reparse(XMLWRAP** h) {
  const char* text = nullptr;
  if (XMLWRAP_grava_xml_em_string(h, &text) != 0 || !text) std::abort();
  Handle again;
  if (XMLWRAP_carrega_string(&again.h, text) != 0) std::abort();
}

void reply_record(const char* text) {
  SATCORERESP* r = nullptr;
  if (satcore::reply_create(&r, text) != 0) std::abort();
  const int32_t n = satcore::reply_count(r);
  if (n < 0 || n > satcore::kMaxReplyFields) std::abort();
  for (int32_t i = -1; i <= 31; ++i) {
    const char* f = satcore::reply_field(r, i);
    if ((f != nullptr) != (i >= 0 && i < n)) std::abort();
    if (f && std::strchr(f, '|')) std::abort();
    satcore::reply_number(r, i);
  }
  int32_t basic[3];
  satcore::reply_basic(r, basic, 0);
  if (basic[2] != -1) std::abort();
  satcore::reply_basic(r, basic, 1);
  satcore::reply_destroy(r);
}

void splitter(const char* text) {
  const auto f = satcore::split_command(text);
  std::size_t used = 0;
  for (const auto& v : f) {
    if (!v.data()) break;
    if (v.find('|') != std::string_view::npos) std::abort();
    used += v.size() + 1;
  }
  if (used > std::strlen(text) + 1) std::abort();
}

void documents(const char* text, int32_t cod, int32_t message) {
  Handle info;
  satcore::write_information(&info.h, text, cod, message);
  if (info.h) must_reparse(&info.h);
  SATCORE_CTX* ctx = nullptr;
  if (satcore::create(&ctx) != 0) return;
  ctx->model_index = -1;
  satcore::copy_cut(ctx->model_name, sizeof ctx->model_name, text);
  Handle status;
  if (XMLWRAP_cria_escritor(&status.h, "STATUS") == 0) {
    satcore::write_status(ctx, &status.h, text);
    satcore::write_config(ctx, &status.h);
    XMLWRAP_fecha_escritor(&status.h);
    must_reparse(&status.h);
  }
  satcore::destroy(ctx);
}

void status_reads(const char* text) {
  Handle doc;
  if (XMLWRAP_carrega_string(&doc.h, text) != 0) return;
  char buffer[8];
  for (int32_t size : {-1, 0, 1, 8}) {
    std::memset(buffer, 'x', sizeof buffer);
    const int rc = satcore::read_serial(&doc.h, size > 0 ? buffer : nullptr, size);
    if (size > 0 && rc == 0 && std::strlen(buffer) >= static_cast<std::size_t>(size)) std::abort();
  }
  satcore::read_serial(&doc.h, buffer, sizeof buffer);
  int64_t t = 0;
  satcore::read_clock(&doc.h, &t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* t = text.c_str();
  switch (data[0] % 5) {
    case 0:
      reply_record(t);
      break;
    case 1:
      splitter(t);
      break;
    case 2:
      documents(t, 4, 5);
      break;
    case 3:
      documents(t, 3, 4);
      break;
    default:
      status_reads(t);
      break;
  }
  return 0;
}
