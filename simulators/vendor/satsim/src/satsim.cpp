// A SAT fiscal device behind a maker's function set, for tests. One source
// builds every maker's library (SATSIM_MAKER names the folder; the
// SATSIM_HAS_* switches add or drop the functions a maker lacks). Nothing of
// the device lives in memory but the last reply buffer: settings, scripted
// actions, the session store, the received documents and the journal are
// files in the maker's folder, so an unload or a new process finds the
// device as it was left.
#include <openssl/evp.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/abi.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/sim/satsim_state.hpp"

#ifndef SATSIM_HAS_VERSAO
// Answers the calls of a SAT device from files, under the control of scripted actions. Each
// exported function but the session query, VersaoDLL and CodigoErro packs its arguments into a
// Request for serve, which takes the next action from the function's queue, saves the received
// texts, works out the normal reply in device_reply and lets the action decide what is stored and
// what is handed out. The query reads the stored replies back by session number. Every exported
// call first frees the previous reply and ends with a journal line, so a returned pointer is good
// only until the next call.
#define SATSIM_HAS_VERSAO 0
#endif
#ifndef SATSIM_HAS_CODIGO_ERRO
#define SATSIM_HAS_CODIGO_ERRO 0
#endif
#ifndef SATSIM_HAS_QUERY
// Built in unless the build turns it off, while the two switches above must be turned on.
#define SATSIM_HAS_QUERY 1
#endif

// C linkage keeps the exported names unmangled, so a caller can look them up by their plain names.
#define SATSIM_API extern "C" VR_DLLEXPORT

namespace {

namespace st = vorn::sim::satsim;
namespace ptime = vorn::plat::time;
using vorn::plat::strtol32;

// The reply handed out last; freed at the next call and at unload, so a
// caller that keeps reading it afterwards reads freed memory.
char* g_reply = nullptr;

// Setting the pointer to null makes a second release harmless, as at an unload right after a call
// that returned null.
void release_reply() {
  std::free(g_reply);
  g_reply = nullptr;
}

// Overwrites g_reply without freeing it, so release_reply must have run earlier in the same call,
// and a call may hand out one reply at most. Answers null when memory runs out. The text may hold
// NUL bytes; a caller that reads it as a C string stops at the first.
const char* hand_out(std::string_view text) {
  g_reply = static_cast<char*>(std::malloc(text.size() + 1));
  if (!g_reply) return nullptr;
  std::memcpy(g_reply, text.data(), text.size());
  g_reply[text.size()] = '\0';
  return g_reply;
}

// Worked out afresh at every use instead of being kept, so no path is held in memory between
// calls.
std::string dir() { return st::folder(SATSIM_MAKER); }
std::string at(std::string_view name) { return dir() + "/" + std::string(name); }

// Reads the file at every call, so a setting changed by a test counts from the next lookup. A
// missing key and an empty value look the same to the caller.
std::string settings_value(const char* key) {
  const auto values = st::read_settings(at("device.cfg"));
  const auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

// A persistent counter in counters.cfg, incremented and answered.
int32_t next_count(const char* key) {
  auto values = st::read_settings(at("counters.cfg"));
  const int32_t n = strtol32(values[key].c_str()) + 1;
  values[key] = std::to_string(n);
  // Written back before the number is used, so the count goes on after an unload or in a new
  // process.
  st::write_settings(at("counters.cfg"), values);
  return n;
}

std::string counter_text(const char* key) {
  const auto values = st::read_settings(at("counters.cfg"));
  const auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

// Reads all pairs and writes them all back, because counters.cfg is shared by seq, loads, unloads,
// last_key and query_busy; writing the one pair alone would lose the others.
void set_counter_text(const char* key, const std::string& value) {
  auto values = st::read_settings(at("counters.cfg"));
  values[key] = value;
  st::write_settings(at("counters.cfg"), values);
}

void journal(const std::string& line) { st::append_line(at("journal.log"), line); }

// The device clock: the settings' fixed text, else the wall clock as local time.
std::string device_clock() {
  std::string fixed = settings_value("clock");
  // A fixed text goes out as it stands, without a check of its length or digits.
  if (!fixed.empty()) return fixed;
  ptime::Tm9 t{};
  // Fourteen zeros keep the usual width, so access_key can still cut the year and month out of it.
  if (!ptime::to_local(ptime::wall_us() / 1'000'000, &t)) return "00000000000000";
  char text[32];
  // Tm9 counts years from 1900 and months from 0, hence the two additions.
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.year + 1900, t.mon + 1, t.mday,
                t.hour, t.min, t.sec);
  return text;
}

std::string base64(std::string_view bytes) {
  // Base64 makes 4 characters of every 3 bytes begun, and EVP_EncodeBlock adds a NUL, which needs
  // the extra byte. The 19 bytes of the text in ExtrairLogs give 4 * 7 + 1 = 29.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  // Cuts the NUL off again: the 29 bytes become the 28 characters the encoder reports.
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// Pads with zeros to five digits, so 6000 becomes "06000". A longer number is not cut.
std::string five(int32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "%05d", code);
  return text;
}

// "\xHH" escapes of a scripted text; "\\" is one backslash.
std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // All four characters must be there; a cut-off escape at the end of the text is copied as it
    // stands.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      const int hi = vorn::plat::detail::digit_value(text[i + 2]);
      const int lo = vorn::plat::detail::digit_value(text[i + 3]);
      // Values of 16 and above are not hex digits, and the text then stays unchanged. "\x41" gives
      // 4 * 16 + 1 = 65, the letter A.
      if (hi < 16 && lo < 16) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips three of the four characters; the loop's own step skips the last.
        i += 3;
        continue;
      }
    }
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out.push_back('\\');
      // Both backslashes are used up here, so the "x41" after a doubled one stays plain text.
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// A parsed document, or null when it is not well-formed XML. The network
// is never reached (no external entity, no DTD fetched).
struct DocFree {
  // A libxml2 document has to be freed with xmlFreeDoc, which also frees its nodes; node pointers
  // must not outlive the Doc.
  void operator()(xmlDoc* d) const noexcept { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

Doc parse(const char* text) {
  const int size = static_cast<int>(std::strlen(text));
  // "documento.xml" is only the name libxml2 gives the document; no such file is opened.
  return Doc(xmlReadMemory(text, size, "documento.xml", nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// Searches the node, what lies below it and then its following siblings, and answers the first
// match in document order. To search only inside an element, pass its children. libxml2 keeps the
// prefix out of the name, so elements match whatever their namespace.
const xmlNode* find_element(const xmlNode* node, const char* name) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0) return node;
    if (const xmlNode* below = find_element(node->children, name)) return below;
  }
  return nullptr;
}

// A null start, a missing element and an empty element all give an empty text, so callers need no
// check of their own.
std::string element_text(const xmlNode* from, const char* name) {
  const xmlNode* e = from ? find_element(from, name) : nullptr;
  if (!e) return std::string();
  // The content is a copy that joins the text of all nested elements, and it must be given back
  // with xmlFree.
  xmlChar* content = xmlNodeGetContent(e);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

// The access key "CFe" + 44 digits: state, year and month of the device
// clock, a fixed CNPJ, the model, the serial number and the session.
std::string access_key(int32_t session) {
  const std::string clock = device_clock();
  std::string serial;
  for (char c : settings_value("serial"))
    if (c >= '0' && c <= '9') serial.push_back(c);
  // Keeps the last nine digits of a long serial; a short one is filled with zeros in front, so
  // "1234" becomes "000001234". The key's length depends on this.
  if (serial.size() > 9) serial = serial.substr(serial.size() - 9);
  while (serial.size() < 9) serial.insert(serial.begin(), '0');
  char tail[16];
  // Six digits of the session and six fixed zeros: session 123456 gives "123456000000".
  std::snprintf(tail, sizeof tail, "%06d000000", session % 1000000);
  // Parts of 2, 4, 14, 2, 9 and 12 characters make 43, and the check digit below is the 44th. From
  // the clock text "20240315120000" the part cut out is "2403".
  std::string digits = "35" + clock.substr(2, 4) + "11222333000181" + "59" + serial + tail;
  int sum = 0;
  for (char c : digits) sum += c - '0';
  // The check digit is the plain sum of the 43 digits modulo 10.
  digits.push_back(static_cast<char>('0' + sum % 10));
  return "CFe" + digits;
}

// Chooses the reply layout: sales and cancellations use document_reply for refusals, everything
// else plain_reply.
enum class Family { kSale, kCancel, kOther };

// One call as serve sees it. fn names the queue file, the journal entry and the branch in
// device_reply, so it must be spelled alike in all three. The entry points fill the members by
// name, and C++ wants those names in the order declared here.
struct Request {
  const char* fn;
  int32_t family;  // the nn of the nn000 codes
  Family kind = Family::kOther;
  int32_t session;
  bool takes_code = false;
  // Kept apart from texts so that the activation code is never saved; the journal says only
  // whether it was right.
  const char* code = nullptr;
  std::string journal_args{};                                // " subcmd=2 cUF=35"
  std::vector<std::pair<std::string, const char*>> texts{};  // saved, none secret
};

// Session, code, message and two empty fields, then the data. Without data the reply still ends in
// three bars, and callers may append to it.
std::string plain_reply(int32_t s, int32_t code, std::string_view message,
                        std::string_view data = {}) {
  std::string r = std::to_string(s) + "|" + five(code) + "|" + std::string(message) + "|||";
  if (!data.empty()) r += std::string(data);
  return r;
}

// Has the field "0000" before the message, so the message is the fourth field here and the third
// in plain_reply. one_byte_off counts on that difference.
std::string document_reply(int32_t s, int32_t code, std::string_view message) {
  return std::to_string(s) + "|" + five(code) + "|0000|" + std::string(message) + "|||";
}

std::string refusal(const Request& q, int32_t code, std::string_view message) {
  return q.kind == Family::kOther ? plain_reply(q.session, code, message)
                                  : document_reply(q.session, code, message);
}

// With no code set in device.cfg nothing is right, not even an empty code; a null code is wrong
// too.
bool code_is_right(const char* code) {
  const std::string want = settings_value("code");
  return code && !want.empty() && want == code;
}

// The reply of a session other than s, with everything else unchanged.
std::string with_session(const std::string& reply, int32_t s) {
  // Keeps everything from the first bar on. A reply without a bar is reduced to the new session
  // number.
  const std::size_t bar = reply.find('|');
  return std::to_string(s) + (bar == std::string::npos ? std::string() : reply.substr(bar));
}

// The same reply with one byte of its message changed.
std::string one_byte_off(const std::string& reply, Family kind) {
  std::string r = reply;
  std::size_t at = 0;
  // Steps over two or three bars to the start of the message. In "5|08000|SAT" it stops at the S,
  // and the result is "5|08000|XAT".
  for (int field = kind == Family::kOther ? 2 : 3; field > 0 && at != std::string::npos; --field) {
    at = r.find('|', at);
    if (at != std::string::npos) ++at;
  }
  // With an empty message or too few fields there is no byte to change, so one is added; the
  // result still differs.
  if (at == std::string::npos || at >= r.size() || r[at] == '|') {
    r.push_back('#');
    return r;
  }
  // A message that already starts with X gets a Y, since writing X again would change nothing.
  r[at] = r[at] == 'X' ? 'Y' : 'X';
  return r;
}

std::string sale_fields(const Request& q, const char* doc_text, const Doc& doc, int32_t code,
                        const char* message) {
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  std::string total = element_text(root, "vCFe");
  // An empty field would leave the reply without an amount, so a document with no vCFe counts as
  // zero.
  if (total.empty()) total = "0.00";
  const xmlNode* dest = root ? find_element(root, "dest") : nullptr;
  // Searches below dest only; a search from the root could pick up a CNPJ from another part of the
  // document, such as the issuer's.
  std::string buyer = element_text(dest ? dest->children : nullptr, "CPF");
  if (buyer.empty()) buyer = element_text(dest ? dest->children : nullptr, "CNPJ");
  // Clock and key are taken once, so the last field repeats exactly the values given in the fields
  // before it.
  const std::string when = device_clock();
  const std::string key = access_key(q.session);
  return std::to_string(q.session) + "|" + five(code) + "|0000|" + message + "|||" +
         base64(doc_text) + "|" + when + "|" + key + "|" + total + "|" + buyer + "|" + key + ";" +
         when + ";" + total;
}

// What the device answers a request it is allowed to process.
std::string device_reply(const Request& q, const std::vector<const char*>& args) {
  // Success is the family times 1000 and refusals count up from there: a sale, family 6, answers
  // 06000, a wrong code 06001, a null argument 06002 and a malformed document 06003.
  const int32_t ok = q.family * 1000;
  const std::string fn = q.fn;
  // Checked before the arguments, so a call with both a wrong code and a null argument is refused
  // for the code.
  if (q.takes_code && !code_is_right(q.code))
    return refusal(q, ok + 1, "Codigo de ativacao invalido");
  // The branches below use args without looking for null, so this has to come first.
  for (const char* a : args)
    if (!a) return refusal(q, ok + 2, "Parametro nulo");

  if (fn == "EnviarDadosVenda" || fn == "TesteFimAFim") {
    const Doc doc = parse(args[0]);
    if (!doc) return refusal(q, ok + 3, "Documento mal formado");
    if (fn == "TesteFimAFim") {
      // The plain reply without data already ends in its three bars, and the fields are appended
      // straight to it. No last key is kept, so a test document cannot be cancelled.
      return plain_reply(q.session, ok, "Emitido com sucesso", "") + base64(args[0]) + "|" +
             device_clock() + "|000000|" + access_key(q.session);
    }
    const std::string r = sale_fields(q, args[0], doc, ok, "Emitido com sucesso + conteudo notas.");
    // Becomes the one key CancelarUltimaVenda accepts; the next sale replaces it.
    set_counter_text("last_key", access_key(q.session));
    return r;
  }
  if (fn == "CancelarUltimaVenda") {
    const std::string last = counter_text("last_key");
    // An empty last key means there is nothing to cancel, so an empty key from the caller must not
    // match it.
    if (last.empty() || last != args[0])
      return refusal(q, ok + 4, "Chave nao corresponde a ultima venda");
    const Doc doc = parse(args[1]);
    if (!doc) return refusal(q, ok + 3, "Documento mal formado");
    // Cleared only once the document has parsed: a malformed one leaves the sale open to another
    // try, while a second cancellation of the same sale is refused.
    set_counter_text("last_key", "");
    // The key in this reply is built from the cancellation's own session, not the key of the
    // cancelled sale.
    return sale_fields(q, args[1], doc, ok,
                       "Cupom cancelado com sucesso + conteudo CF-e-SAT cancelado.");
  }
  // The two escapes are single Latin-1 bytes, so this reply is not valid UTF-8.
  if (fn == "ConsultarSAT") return plain_reply(q.session, ok, "SAT em opera\xE7\xE3o");
  if (fn == "ConsultarStatusOperacional") {
    const std::string serial = settings_value("serial");
    const std::string now = device_clock();
    // Fixed answers apart from the serial number, the clock and the keys, which are built for
    // session 0. Callers find the values by position, so the order matters.
    const std::string fields[] = {serial,
                                  "DHCP",
                                  "192.0.2.10",
                                  "00:11:22:33:44:55",
                                  "255.255.255.0",
                                  "192.0.2.1",
                                  "192.0.2.53",
                                  "192.0.2.54",
                                  "CONECTADO",
                                  "ALTO",
                                  "4 GB",
                                  "128 MB",
                                  now,
                                  "01.00.00",
                                  "0.07",
                                  access_key(0),
                                  access_key(0),
                                  access_key(0),
                                  now,
                                  now,
                                  "20200101",
                                  "20300101",
                                  "0"};
    std::string data;
    for (const std::string& f : fields) data += (data.empty() ? "" : "|") + f;
    return plain_reply(q.session, ok, "Resposta com Sucesso.", data);
  }
  if (fn == "TrocarCodigoDeAtivacao") {
    // args holds the new code and its confirmation. The old code was checked above and is not
    // among them.
    if (std::strcmp(args[0], args[1]) != 0) return refusal(q, ok + 2, "Confirmacao difere");
    // Reads the other settings first and writes them back with the new code, which counts from the
    // next lookup on.
    auto values = st::read_settings(at("device.cfg"));
    values["code"] = args[0];
    st::write_settings(at("device.cfg"), values);
    return plain_reply(q.session, ok, "Codigo de ativacao alterado com sucesso.");
  }
  if (fn == "ExtrairLogs")
    return plain_reply(q.session, ok, "Transferencia completa", base64("log do equipamento\n"));
  if (fn == "AtivarSAT") return plain_reply(q.session, ok, "Ativado corretamente");
  if (fn == "ComunicarCertificadoICPBRASIL")
    return plain_reply(q.session, ok, "Certificado transmitido com sucesso");
  if (fn == "ConfigurarInterfaceDeRede")
    return plain_reply(q.session, ok, "Rede Configurada com Sucesso");
  if (fn == "AssociarAssinatura") return plain_reply(q.session, ok, "Assinatura do AC Registrada");
  if (fn == "AtualizarSoftwareSAT")
    return plain_reply(q.session, ok, "Software Atualizado com Sucesso");
  if (fn == "BloquearSAT")
    return plain_reply(q.session, ok, "Equipamento SAT bloqueado com sucesso");
  if (fn == "DesbloquearSAT")
    return plain_reply(q.session, ok, "Equipamento SAT desbloqueado com sucesso");
  return plain_reply(q.session, ok, "Resposta com Sucesso.");
}

// Null is written as 0x0, which SatsimFolder::reply_address reads back as 0.
std::string hex_address(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%zx", reinterpret_cast<std::uintptr_t>(p));
  return text;
}

// SatsimFolder::calls finds lines by the function name with a space on both sides, so every caller
// must append something that starts with a space.
std::string journal_head(int32_t seq, const char* fn) {
  char text[96];
  std::snprintf(text, sizeof text, "%06d %lld %s", seq, static_cast<long long>(ptime::mono_ms()),
                fn);
  return text;
}

// Whether session s was used before by anything but a query of its own.
bool mark_used(int32_t s, bool query) {
  const std::string path = at("used/" + std::to_string(s));
  const auto before = st::read_file(path);
  // The first use of a session number only leaves a note of who used it.
  if (!before) {
    st::replace(path, query ? "query" : "call");
    return false;
  }
  // A query that repeats its own number is an allowed retry and leaves the note as it is.
  if (query && *before == "query") return false;
  // Any other mix counts as reuse, and from here on later queries with this number do too.
  st::replace(path, "call");
  return true;
}

// A later call under the same session number replaces the earlier reply.
void store(int32_t s, const std::string& reply) {
  st::replace(at("store/" + std::to_string(s)), reply);
}

// Splits at the first space only, so the text of a REPLY keeps its own spaces. "BUSY 2" gives
// "BUSY" and "2"; "OK" gives an empty rest.
std::pair<std::string, std::string> split_action(const std::string& line) {
  const std::size_t sp = line.find(' ');
  if (sp == std::string::npos) return {line, std::string()};
  return {line.substr(0, sp), line.substr(sp + 1)};
}

// Makes the same folders as the SatsimFolder constructor, so it does not matter which side comes
// first. Runs at every call because the folder may be gone or SATSIM_DIR may point elsewhere by
// then.
void prepare_folder() {
  const std::string d = dir();
  for (const char* sub : {"", "/queue", "/store", "/busy", "/used", "/in"})
    st::make_folders(d + sub);
}

// One SAT function other than the session query: the scripted action
// decides what is answered and stored.
const char* serve(Request q, std::vector<const char*> args) {
  // Comes first, so the caller's old pointer is dead even when this call answers null.
  release_reply();
  prepare_folder();
  const int32_t seq = next_count("seq");
  // Taking the action removes it from the queue, so it serves one call; an empty queue means "OK".
  const std::string action = st::pop_line(at(std::string("queue/") + q.fn)).value_or("OK");
  const bool reused = mark_used(q.session, false);

  std::string line = journal_head(seq, q.fn) + " s=" + std::to_string(q.session);
  // Must stay ahead of device_reply: TrocarCodigoDeAtivacao changes the stored code there, and the
  // journal would then call a right code bad.
  if (q.takes_code) line += code_is_right(q.code) ? " code=ok" : " code=bad";
  char seqtext[16];
  std::snprintf(seqtext, sizeof seqtext, "%06d", seq);
  for (const auto& [name, text] : q.texts) {
    if (!text) {
      line += " " + name + "=null";
      continue;
    }
    // The sequence number keeps calls apart and the ending keeps one call's texts apart: call 7 of
    // CancelarUltimaVenda saves 000007_CancelarUltimaVenda.key and 000007_CancelarUltimaVenda.xml.
    const std::string file =
        std::string("in/") + seqtext + "_" + q.fn + (name == "doc" ? ".xml" : "." + name);
    // Saved before any check, so a document that is refused below can still be read by the test.
    st::replace(at(file), text);
    line += " " + name + "=" + file;
  }
  line += q.journal_args;

  // Worked out before the action is looked at, so the device's state moves on whatever the caller
  // is told: a sale answered with NULL or REFUSE still sets the last key.
  const std::string normal = device_reply(q, args);
  const auto [verb, rest] = split_action(action);
  const char* out = nullptr;
  if (verb == "NULL") {
    // Nothing is stored either, so a later query does not find this call's reply.
    out = nullptr;
  } else if (verb == "EMPTY") {
    // The caller gets an empty text, but a later query finds the real reply; EMPTY_LOST below
    // leaves nothing to find.
    store(q.session, normal);
    out = hand_out("");
  } else if (verb == "EMPTY_LOST") {
    out = hand_out("");
  } else if (verb == "OTHER_SESSION" || verb == "STORED_OTHER") {
    // The number after the verb is added to the session: "OTHER_SESSION 1" on session 5 answers as
    // session 6.
    const std::string wrong = with_session(normal, q.session + strtol32(rest.c_str()));
    // Stored under the true session in both cases; only STORED_OTHER makes the later query show
    // the wrong number as well.
    store(q.session, verb == "STORED_OTHER" ? wrong : normal);
    out = hand_out(wrong);
  } else if (verb == "BUSY") {
    store(q.session, normal);
    // The number of queries for this session that will be told to wait: after "BUSY 2" two are
    // answered busy and the third gets the stored reply.
    st::replace(at("busy/" + std::to_string(q.session)), std::to_string(strtol32(rest.c_str())));
    out = hand_out(q.kind == Family::kOther
                       ? plain_reply(q.session, q.family * 1000 + 98, "SAT em processamento")
                       : document_reply(q.session, q.family * 1000 + 98, "SAT em processamento"));
  } else if (verb == "DIFFER") {
    // The caller sees the normal reply, and only a later query shows the changed byte.
    store(q.session, one_byte_off(normal, q.kind));
    out = hand_out(normal);
  } else if (verb == "REFUSE") {
    // The number is the whole code, not an offset: "REFUSE 6010" answers 06010.
    const std::string r = refusal(q, strtol32(rest.c_str()), "Recusado");
    store(q.session, r);
    out = hand_out(r);
  } else if (verb == "REPLY") {
    // Goes out as scripted, so the session number in it is the script's and not the caller's.
    const std::string r = unescape(rest);
    store(q.session, r);
    out = hand_out(r);
  } else {
    // Waits the given milliseconds and then answers normally. A verb not listed above ends up here
    // too and acts as "OK".
    if (verb == "DELAY") ptime::sleep_ms(strtol32(rest.c_str()));
    store(q.session, normal);
    out = hand_out(normal);
  }
  line += " action=" + action + " reply@" + hex_address(out);
  if (reused) line += " REUSED";
  // Written last because the line records the action and the address of the reply; a call that
  // does not come this far leaves no entry.
  journal(line);
  return out;
}

#if SATSIM_HAS_QUERY
// The session query: answers what is stored under n, or that n is unknown
// or still in process. Queries are not stored; a retry may repeat its m.
const char* query(int32_t m, const char* code, int32_t n) {
  release_reply();
  prepare_folder();
  const int32_t seq = next_count("seq");
  const std::string action = st::pop_line(at("queue/ConsultarNumeroSessao")).value_or("OK");
  // Marked as a query, so a retry with the same m is not reported as reuse.
  const bool reused = mark_used(m, true);
  const auto [verb, rest] = split_action(action);

  // Replies made here carry the query's own number m, while a stored one goes out as saved, with
  // the number of the call that stored it.
  const std::string ms = std::to_string(m);
  const std::string not_found = ms + "|11003|Sessao nao existe||";
  const std::string busy = ms + "|11098|SAT em processamento||";
  // Sets a count for all queries, whichever session they ask for, and this query already uses one:
  // "BUSY 2" makes this and the next answer busy. The count is kept in counters.cfg and so
  // survives an unload.
  if (verb == "BUSY") set_counter_text("query_busy", std::to_string(strtol32(rest.c_str())));

  const char* out = nullptr;
  if (verb == "NULL") {
    out = nullptr;
  } else if (verb == "EMPTY") {
    out = hand_out("");
  } else if (verb == "REPLY") {
    out = hand_out(unescape(rest));
  } else if (verb == "NOT_FOUND") {
    out = hand_out(not_found);
  } else if (int32_t k = strtol32(counter_text("query_busy").c_str()); k > 0) {
    // Lowered only when a busy answer is given; queries scripted with NULL, EMPTY, REPLY or
    // NOT_FOUND leave the count alone.
    set_counter_text("query_busy", std::to_string(k - 1));
    out = hand_out(busy);
  } else if (!code_is_right(code)) {
    // Scripted answers and the general busy count come before this check, so a wrong code shows
    // only when neither applies.
    out = hand_out(ms + "|11001|Codigo de ativacao invalido||");
  } else {
    const std::string busy_file = at("busy/" + std::to_string(n));
    const int32_t left = strtol32(st::read_file(busy_file).value_or("0").c_str());
    if (left > 0) {
      // This count belongs to session n alone and was set by a BUSY action in serve.
      st::replace(busy_file, std::to_string(left - 1));
      out = hand_out(busy);
    } else if (const auto stored = st::read_file(at("store/" + std::to_string(n)))) {
      // Reading does not remove the reply, so the same session can be asked for again.
      out = hand_out(*stored);
    } else {
      out = hand_out(not_found);
    }
  }
  std::string line = journal_head(seq, "ConsultarNumeroSessao") + " s=" + ms +
                     (code_is_right(code) ? " code=ok" : " code=bad") + " n=" + std::to_string(n) +
                     " action=" + action + " reply@" + hex_address(out);
  if (reused) line += " REUSED";
  journal(line);
  return out;
}
#endif

// The callers use a C interface, where a C++ exception has no place; null is passed on as the
// answer to fall back on.
template <class F>
const char* shielded(F&& f) noexcept {
  return vorn::plat::guarded<const char*>(nullptr, std::forward<F>(f));
}

// Each pair starts with a space, so the result can be appended straight to a journal line.
std::string ints(std::initializer_list<std::pair<const char*, int32_t>> values) {
  std::string out;
  for (const auto& [name, v] : values) out += std::string(" ") + name + "=" + std::to_string(v);
  return out;
}

// Runs when the library is loaded, before a caller can look up a function. The numbered line lets
// a test count how often it was really loaded.
__attribute__((constructor)) void on_load() {
  vorn::plat::guarded_void([] {
    prepare_folder();
    journal("load #" + std::to_string(next_count("loads")));
  });
}

// Runs at unload or at the end of the process. The folder is prepared again because it may have
// been removed since the last call.
__attribute__((destructor)) void on_unload() {
  vorn::plat::guarded_void([] {
    release_reply();
    prepare_folder();
    journal("unload #" + std::to_string(next_count("unloads")));
  });
}

}  // namespace

// A text that is both in texts and in the argument list is saved to a file and also refused when
// null; subcmd and cUF are only journalled.
SATSIM_API const char* AtivarSAT(int32_t s, int32_t subcmd, const char* code, const char* cnpj,
                                 int32_t cuf) {
  return shielded([&] {
    return serve({.fn = "AtivarSAT",
                  .family = 4,
                  .session = s,
                  .takes_code = true,
                  .code = code,
                  .journal_args = ints({{"subcmd", subcmd}, {"cUF", cuf}}),
                  .texts = {{"cnpj", cnpj}}},
                 {cnpj});
  });
}

// The certificate is saved and must not be null, but its content is not examined.
SATSIM_API const char* ComunicarCertificadoICPBRASIL(int32_t s, const char* code,
                                                     const char* cert) {
  return shielded([&] {
    return serve({.fn = "ComunicarCertificadoICPBRASIL",
                  .family = 5,
                  .session = s,
                  .takes_code = true,
                  .code = code,
                  .texts = {{"cert", cert}}},
                 {cert});
  });
}

// Being a sale, it gets its refusals in the document layout and keeps the last key when it
// succeeds.
SATSIM_API const char* EnviarDadosVenda(int32_t s, const char* code, const char* doc) {
  return shielded([&] {
    return serve({.fn = "EnviarDadosVenda",
                  .family = 6,
                  .kind = Family::kSale,
                  .session = s,
                  .takes_code = true,
                  .code = code,
                  .texts = {{"doc", doc}}},
                 {doc});
  });
}

// device_reply reads the key as args[0] and the document as args[1], so the order of the last list
// matters.
SATSIM_API const char* CancelarUltimaVenda(int32_t s, const char* code, const char* key,
                                           const char* doc) {
  return shielded([&] {
    return serve({.fn = "CancelarUltimaVenda",
                  .family = 7,
                  .kind = Family::kCancel,
                  .session = s,
                  .takes_code = true,
                  .code = code,
                  .texts = {{"key", key}, {"doc", doc}}},
                 {key, doc});
  });
}

// Takes no activation code, so none is checked and the journal line has no "code=" entry.
SATSIM_API const char* ConsultarSAT(int32_t s) {
  return shielded([&] { return serve({.fn = "ConsultarSAT", .family = 8, .session = s}, {}); });
}

// Needs a well-formed document like a sale, but stays in the plain family, so its replies lack the
// "0000" field.
SATSIM_API const char* TesteFimAFim(int32_t s, const char* code, const char* doc) {
  return shielded([&] {
    return serve({.fn = "TesteFimAFim",
                  .family = 9,
                  .session = s,
                  .takes_code = true,
                  .code = code,
                  .texts = {{"doc", doc}}},
                 {doc});
  });
}

// Has no texts or arguments, so of the general refusals only the wrong code applies.
SATSIM_API const char* ConsultarStatusOperacional(int32_t s, const char* code) {
  return shielded([&] {
    return serve({.fn = "ConsultarStatusOperacional",
                  .family = 10,
                  .session = s,
                  .takes_code = true,
                  .code = code},
                 {});
  });
}

#if SATSIM_HAS_QUERY
// s is the number of the query itself and n the session asked about. It bypasses serve and writes
// its 11nnn codes itself.
SATSIM_API const char* ConsultarNumeroSessao(int32_t s, const char* code, int32_t n) {
  return shielded([&] { return query(s, code, n); });
}
#endif

// The configuration is saved as an .xml file because its text is named "doc", but it is not
// parsed.
SATSIM_API const char* ConfigurarInterfaceDeRede(int32_t s, const char* code, const char* doc) {
  return shielded([&] {
    return serve({.fn = "ConfigurarInterfaceDeRede",
                  .family = 12,
                  .session = s,
                  .takes_code = true,
                  .code = code,
                  .texts = {{"doc", doc}}},
                 {doc});
  });
}

// Both texts are saved and must be given; whether the signature fits the CNPJ is not examined.
SATSIM_API const char* AssociarAssinatura(int32_t s, const char* code, const char* cnpj,
                                          const char* sig) {
  return shielded([&] {
    return serve({.fn = "AssociarAssinatura",
                  .family = 13,
                  .session = s,
                  .takes_code = true,
                  .code = code,
                  .texts = {{"cnpj", cnpj}, {"sig", sig}}},
                 {cnpj, sig});
  });
}

// For functions that take just a session and a code. The name serves both as the exported symbol
// and, turned into a string, as fn, so the two cannot drift apart.
#define SATSIM_CODE_ONLY(name, fam)                                                              \
  SATSIM_API const char* name(int32_t s, const char* code) {                                     \
    return shielded([&] {                                                                        \
      return serve({.fn = #name, .family = fam, .session = s, .takes_code = true, .code = code}, \
                   {});                                                                          \
    });                                                                                          \
  }

// The second argument is the family: 14 answers 14000 on success and 14001 for a wrong code.
SATSIM_CODE_ONLY(AtualizarSoftwareSAT, 14)
SATSIM_CODE_ONLY(ExtrairLogs, 15)
SATSIM_CODE_ONLY(BloquearSAT, 16)
SATSIM_CODE_ONLY(DesbloquearSAT, 17)

SATSIM_API const char* TrocarCodigoDeAtivacao(int32_t s, const char* code, int32_t opt,
                                              const char* fresh, const char* confirm) {
  return shielded([&] {
    // Neither code is written anywhere but device.cfg: the journal says
    // only whether they were given and whether they agree.
    std::string args = ints({{"opt", opt}});
    // "ok" means only that a new code was given, not that it was accepted.
    args += fresh ? " new=ok" : " new=bad";
    // With no new code the confirmation counts as differing; testing fresh first also keeps null
    // away from strcmp.
    args += !confirm ? " confirm=null"
                     : (fresh && std::strcmp(fresh, confirm) == 0 ? " confirm=same"
                                                                  : " confirm=differs");
    // texts is left out on purpose, since serve would save the codes under in/. They go only into
    // the argument list, for the null check and the comparison.
    return serve({.fn = "TrocarCodigoDeAtivacao",
                  .family = 18,
                  .session = s,
                  .takes_code = true,
                  .code = code,
                  .journal_args = args},
                 {fresh, confirm});
  });
}

#if SATSIM_HAS_VERSAO
SATSIM_API const char* VersaoDLL(void) {
  return shielded([&]() -> const char* {
    release_reply();
    prepare_folder();
    const int32_t seq = next_count("seq");
    // Takes no scripted action: version_null set to "1" answers null, otherwise the version
    // setting goes out, an empty text when it is not set.
    const char* out =
        settings_value("version_null") == "1" ? nullptr : hand_out(settings_value("version"));
    journal(journal_head(seq, "VersaoDLL") + " reply@" + hex_address(out));
    return out;
  });
}
#endif

#if SATSIM_HAS_CODIGO_ERRO
SATSIM_API int32_t CodigoErro(intptr_t arg) {
  return vorn::plat::guarded<int32_t>(-1, [&] {
    // Returns a number, yet still ends the life of the last reply, so a caller must copy that
    // reply before asking for the error.
    release_reply();
    prepare_folder();
    const int32_t seq = next_count("seq");
    const std::string answer_text = settings_value("error_answer");
    // 77 is the answer as long as error_answer is not set.
    const int32_t answer = answer_text.empty() ? 77 : strtol32(answer_text.c_str());
    // The argument is journalled as a hex address and never followed, so any value may be passed.
    journal(journal_head(seq, "CodigoErro") + " arg=" + hex_address(reinterpret_cast<void*>(arg)) +
            " answer=" + std::to_string(answer));
    return answer;
  });
}
#endif
