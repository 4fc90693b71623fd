// The command text ("3|...|<sale>"): split, checks, the signature written
// into the documents, the Base64 sale, then one operation on a freshly
// drawn session number. Also the status and configuration documents and
// the two reads of a status document.
#include "command.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "vorn/b64codec.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/xmlwrap.h"

namespace satcore {

namespace {

namespace mem = vorn::plat::mem;
using vorn::plat::strtol32;

struct Release {
  void operator()(void* p) const noexcept { mem::release(p); }
};
using Buffer = std::unique_ptr<char, Release>;

// A parsed document, discarded with the handle.
struct Document {
  XMLWRAP* h = nullptr;
  Document() { XMLWRAP_inicializa(&h); }
  ~Document() { XMLWRAP_descarta(&h); }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
};

// The codes of one document kind: not XML, signature not written, not
// serialised.
struct SignCodes {
  int parse, replace, serialise;
};
constexpr SignCodes kSaleCodes{25216, 25217, 25218};
constexpr SignCodes kCancelCodes{25219, 25220, 25221};
constexpr SignCodes kTestCodes{25222, 25223, 25224};

// Writes the stored signature into infCFe/ide/signAC (when the path
// exists) and serialises the document; *text stays valid while doc lives.
int sign(const SATCORE_CTX* ctx, const char* document, const SignCodes& codes, Document* doc,
         const char** text) {
  if (XMLWRAP_carrega_string(&doc->h, document) != 0) return codes.parse;
  if (_XMLWRAP_procura_subnivel(&doc->h, 0, -1, "infCFe", "ide", "signAC", nullptr) == 0) {
    if (XMLWRAP_atualiza_conteudo(&doc->h, 0, ctx->signature) != 0) return codes.replace;
    // libxml2 drops the text quietly when it runs out of memory: the sale
    // would go with an empty signature. (A "&" is read as a reference, so
    // such a text cannot be compared as stored.)
    if (!std::strchr(ctx->signature, '&') &&
        XMLWRAP_compara_conteudo(&doc->h, 0, ctx->signature) != 0)
      return codes.replace;
  }
  if (XMLWRAP_grava_xml_em_string(&doc->h, text) != 0 || !*text) return codes.serialise;
  return kOk;
}

}  // namespace

std::array<std::string_view, kCommandFields> split_command(std::string_view text) {
  std::array<std::string_view, kCommandFields> f{};
  std::size_t k = 0;
  while (!text.empty() && k < kCommandFields) {
    const std::size_t bar = text.find('|');
    f[k++] = text.substr(0, bar);
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  return f;
}

int run_command(SATCORE_CTX* ctx, const char* text, DYNSTR** var, XMLWRAP** info, int32_t extension,
                XMLWRAP** answer) {
  if (var) *var = nullptr;
  if (!ctx) return kNoAdapter;
  // The text is cut in place, so it is copied first.
  const std::size_t length = text ? std::strlen(text) : 0;
  Buffer copy(static_cast<char*>(text ? mem::alloc(length + 1) : nullptr));
  if (!copy) return kNoCopy;
  std::memcpy(copy.get(), text, length + 1);
  if (!ctx->extended_sale) {
    extension = 0;
    answer = nullptr;
  }
  // Each field is NUL-terminated in the copy, so the operations take them
  // as C texts.
  const auto views = split_command(std::string_view(copy.get(), length));
  const char* f[kCommandFields];
  for (std::size_t k = 0; k < kCommandFields; ++k) {
    if (views[k].data()) {
      char* at = copy.get() + (views[k].data() - copy.get());
      at[views[k].size()] = '\0';
      f[k] = at;
    } else {
      f[k] = "";
    }
  }
  const int32_t command = strtol32(f[0]);

  Document doc;
  Buffer decoded;
  Args a;
  Op op;
  const char* signed_text = nullptr;
  switch (command) {
    case 1:
      op = Op::kAtivarSAT;
      a.number = strtol32(f[2]);
      a.text1 = f[4];
      a.number2 = strtol32(f[5]);
      break;
    case 2:
      op = Op::kComunicarCertificadoICPBRASIL;
      a.text1 = f[3];
      break;
    case 30: {
      if (!*f[3]) return kEmptyBase64;
      const std::size_t n = std::strlen(f[3]);
      const std::size_t size = ((n + 3) / 4) * 3 + 20;
      decoded.reset(static_cast<char*>(mem::alloc(size)));
      if (!decoded) return kNoDecodeBuffer;
      int32_t count = 0;
      if (const int rc =
              B64CODEC_decodifica(decoded.get(), static_cast<int32_t>(size - 1), &count, f[3]);
          rc != 0)
        return rc;
      decoded.get()[count] = '\0';
      f[3] = decoded.get();
      extension = 0;
      answer = nullptr;
      [[fallthrough]];
    }
    case 3:
      if (const int rc = sign(ctx, f[3], kSaleCodes, &doc, &signed_text); rc != kOk) return rc;
      a.text1 = signed_text;
      if (extension != 0 && answer) {
        op = Op::kEnvDadosVendaEstendido;
        a.number = extension;
        a.answer = answer;
      } else {
        op = Op::kEnviarDadosVenda;
      }
      break;
    case 4:
      if (const int rc = sign(ctx, f[4], kCancelCodes, &doc, &signed_text); rc != kOk) return rc;
      op = Op::kCancelarUltimaVenda;
      a.text1 = f[3];
      a.text2 = signed_text;
      break;
    case 5:
      op = Op::kConsultarSAT;
      break;
    case 6:
      if (const int rc = sign(ctx, f[3], kTestCodes, &doc, &signed_text); rc != kOk) return rc;
      op = Op::kTesteFimAFim;
      a.text1 = signed_text;
      break;
    case 7:
      op = Op::kConsultarStatusOperacional;
      break;
    case 8:
      op = Op::kConsultarNumeroSessao;
      a.number = strtol32(f[3]);
      break;
    case 9:
      op = Op::kConfigurarInterfaceDeRede;
      a.text1 = f[3];
      break;
    case 10:
      op = Op::kAssociarAssinatura;
      a.text1 = f[3];
      a.text2 = f[4];
      break;
    case 11:
      op = Op::kAtualizarSoftwareSAT;
      break;
    case 12:
      op = Op::kExtrairLogs;
      break;
    case 13:
      op = Op::kBloquearSAT;
      break;
    case 14:
      op = Op::kDesbloquearSAT;
      break;
    case 15:
      // An empty current code skips the comparison; the device still
      // checks the configured one.
      if (*f[2] && std::strcmp(f[2], ctx->code) != 0) return kWrongCode;
      op = Op::kTrocarCodigoDeAtivacao;
      a.number = strtol32(f[3]);
      a.text1 = f[4];
      a.text2 = f[5];
      break;
    default:
      return kUnknownCommand;
  }
  // Drawn only now: a command refused above used no number.
  return run_operation(ctx, op, var, info, draw_session(), a);
}

int sign_sale(const SATCORE_CTX* ctx, const char* document, std::string* out) {
  Document doc;
  const char* text = nullptr;
  const int rc = sign(ctx, document, kSaleCodes, &doc, &text);
  if (rc == kOk) out->assign(text);
  return rc;
}

int check_code(const SATCORE_CTX* ctx, const char* text) {
  return ctx && text && std::strcmp(text, ctx->code) == 0 ? static_cast<int>(kOk)
                                                          : static_cast<int>(kWrongCode);
}

namespace {

void write_common(const SATCORE_CTX* ctx, XMLWRAP** h) {
  XMLWRAP_escritor_grava_tag(h, "MODELO", model_of(ctx));
  XMLWRAP_escritor_grava_tag(h, "BIBLIO", ctx->adapter_version);
  XMLWRAP_escritor_grava_inteiro(h, "ESTEND", ctx->extended_sale);
}

constexpr const char* kStatusNames[kStatusFields] = {
    "numeroSessao",    "EEEEE",           "mensagem",       "cod",        "mensagemSEFAZ",
    "NSERIE",          "TIPO_LAN",        "LAN_IP",         "LAN_MAC",    "LAN_MASK",
    "LAN_GW",          "LAN_DNS_1",       "LAN_DNS_2",      "STATUS_LAN", "NIVEL_BATERIA",
    "MT_TOTAL",        "MT_USADA",        "DH_ATUAL",       "VER_SB",     "VER_LAYOUT",
    "ULTIMO_CF-E-SAT", "LISTA_INICIAL",   "LISTA_FINAL",    "DH_CFe",     "DH_ULTIMA",
    "CERT_EMISSAO",    "CERT_VENCIMENTO", "ESTADO_OPERACAO"};

}  // namespace

int write_config(const SATCORE_CTX* ctx, XMLWRAP** h) {
  if (const int rc = XMLWRAP_escritor_abre_elemento(h, "SATCORE_CONFIG"); rc != 0) return rc;
  write_common(ctx, h);
  return XMLWRAP_escritor_fecha_elemento(h);
}

void write_status(const SATCORE_CTX* ctx, XMLWRAP** h, const char* reply) {
  if (XMLWRAP_escritor_abre_elemento(h, "info_sat") != 0) return;
  write_common(ctx, h);
  SATCORERESP* r = nullptr;
  if (reply_create(&r, reply) == kOk) {
    const int32_t n = std::min(reply_count(r), kStatusFields);
    for (int32_t k = 0; k < n; ++k)
      XMLWRAP_escritor_grava_tag(h, kStatusNames[k], reply_field(r, k));
    reply_destroy(r);
  }
  XMLWRAP_escritor_fecha_elemento(h);
}

int status(SATCORE_CTX* ctx, XMLWRAP** status_doc, XMLWRAP** info) {
  char text[64];
  std::snprintf(text, sizeof text, "%d|%d|%s", 7, static_cast<int>(draw_session()), "000000000");
  DYNSTR* reply = nullptr;
  const int rc = run_command(ctx, text, &reply, info, 0, nullptr);
  if (rc != kOk) return rc;
  write_status(ctx, status_doc, DYNSTR_str(reply));
  DYNSTR_destroi(reply);
  return rc;
}

namespace {

// Moves cursor 0 to info_sat under the root and reads a child's text.
int read_status_child(XMLWRAP** h, const char* child, DYNSTR** out) {
  if (!h || !*h || XMLWRAP_posiciona_em_tag(h, 0, -1, "info_sat") != 0) return 1;
  return XMLWRAP_extrai_DYNSTR_UTF8_de_tag(h, 0, child, out, nullptr) == 0 ? 0 : 2;
}

struct DynstrFree {
  void operator()(DYNSTR* d) const noexcept { DYNSTR_destroi(d); }
};

}  // namespace

int read_serial(XMLWRAP** h, char* buffer, int32_t size) {
  DYNSTR* d = nullptr;
  const int where = read_status_child(h, "NSERIE", &d);
  std::unique_ptr<DYNSTR, DynstrFree> held(d);
  if (where == 1) return kNoStatusSerial;
  // A buffer of no byte takes nothing, as if there were no serial number.
  if (where == 2 || !buffer || size <= 0) return kNoSerial;
  copy_cut(buffer, static_cast<std::size_t>(size), DYNSTR_str(d));
  return kOk;
}

int read_clock(XMLWRAP** h, int64_t* time) {
  DYNSTR* d = nullptr;
  const int where = read_status_child(h, "DH_ATUAL", &d);
  std::unique_ptr<DYNSTR, DynstrFree> held(d);
  if (where == 1) return kNoStatusClock;
  if (where == 2) return kNoClock;
  const char* t = DYNSTR_str(d);
  // Fourteen digits, nothing else: no signs, blanks or short fields.
  for (int k = 0; k < 14; ++k)
    if (!t || t[k] < '0' || t[k] > '9') return kClockNotNumbers;
  const auto number = [&](int from, int n) {
    int v = 0;
    for (int k = from; k < from + n; ++k) v = v * 10 + (t[k] - '0');
    return v;
  };
  const int year = number(0, 4), mon = number(4, 2), day = number(6, 2);
  const int hour = number(8, 2), min = number(10, 2), sec = number(12, 2);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The C library would quietly turn 30 February into 2 March.
  if (!time || mon < 1 || mon > 12 || day < 1 ||
      day > kDays[mon - 1] + (mon == 2 && leap ? 1 : 0) || hour > 23 || min > 59 || sec > 59)
    return kClockNotTime;
  vorn::plat::time::Tm9 tm{};
  tm.year = year - 1900;
  tm.mon = mon - 1;
  tm.mday = day;
  tm.hour = hour;
  tm.min = min;
  tm.sec = sec;
  tm.isdst = -1;
  const int64_t v = vorn::plat::time::from_local(tm);
  if (v == -1) return kClockNotTime;
  *time = v;
  return kOk;
}

}  // namespace satcore
