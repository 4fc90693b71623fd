// The message lookup with a 1 MiB query document and a 1 MiB reply
// document, against nginx-light answering a fixed envelope, beside a plain
// libcurl + libxml2 client doing the same exchange in the same binary
// (xmlDocDumpMemory, the same escaping into the same envelope, the POST,
// xmlReadMemory of the reply, its return text, and xmlReadMemory of that).
// Time per call, MB/s of the two documents, allocations per call.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "counting_alloc.hpp"
#include "nginx_peer.hpp"
#include "soap_peer.hpp"
#include "vorn/officelinkb.h"
#include "vorn/soaprt/soaprt.hpp"
#include "vorn/xmlwrap.h"

namespace {

using vorn::bench::find_element;

// Times a message lookup that carries a large document in both directions, once through the
// library and once through libcurl and libxml2. Seeded random text is turned into XML by
// document(), with seed 1 for the query and seed 2 for the reply, so both clients send and receive
// the same content in every run. The reply is wrapped once and served by a shared nginx peer. Each
// client prepares its query tree before the measured calls, and a call succeeds only if the
// returned document has the root MENSAGENS.
constexpr int kCalls = 50;

std::string latin1_text(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  // Of the 38 characters, three are markup that must be escaped and eight are accented letters
  // that take two bytes in UTF-8. The modulus leaves out the array's closing NUL, which would
  // otherwise cut the text short for C-string readers.
  const char pool[] = "abcdefghij KLMNOP 0123 <&> \"' \xE1\xE9\xED\xF3\xFA\xE7\xE3\xF5";
  std::string s(n, ' ');
  for (auto& c : s) c = pool[rng() % (sizeof pool - 1)];
  return s;
}

// A document of about 1 MiB of Latin-1 text, as XML in UTF-8.
std::string document(const char* root, unsigned seed) {
  std::string out = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><") + root + ">";
  const std::string text = latin1_text(1 << 20, seed);
  // Slices of 64 characters give 16384 l elements. Tags, references and two-byte letters come on
  // top, so the finished document is larger than 1 MiB.
  for (std::size_t i = 0; i < text.size(); i += 64) {
    out += "<l>";
    // The byte must be unsigned: as a signed char an accented letter would be negative, pass the
    // test below 0x80 and be copied raw. With 0xE1 the last branch gives 0xC3 (0xC0 | 3) and then
    // 0xA1 (0x80 | 0x21).
    for (unsigned char c : text.substr(i, 64)) {
      if (c == '<') out += "&lt;";
      else if (c == '&') out += "&amp;";
      else if (c == '>') out += "&gt;";
      else if (c < 0x80) out += static_cast<char>(c);
      else out += static_cast<char>(0xC0 | (c >> 6)), out += static_cast<char>(0x80 | (c & 0x3F));
    }
    out += "</l>";
  }
  return out + "</" + root + ">";
}

// The runtime's escaping of a text element, shared by both clients.
const std::string& reply_envelope() {
  static const std::string r =
      vorn::bench::return_reply("urn:manager", "buscarMensagemPDV", document("MENSAGENS", 2));
  return r;
}

vorn::bench::NginxPeer& nginx() {
  static vorn::bench::NginxPeer peer(reply_envelope(), 0, "/manager/manager_webservices.php5");
  return peer;
}

bool in_work_folder() {
  // Evaluated once, and the result is kept. It reads the peer's address, so callers check
  // nginx().ok() first.
  static const bool ready =
      vorn::bench::enter_fresh_folder("/tmp/vorn_msg_bench_XXXXXX") &&
      vorn::bench::write_text("VMWS1401.CFG",
                              "endereco=" + vorn::bench::address_of(nginx()) + "\npath=x/\n");
  return ready;
}

void Officelink(benchmark::State& state) {
  if (!nginx().ok() || !in_work_folder()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  XMLWRAP* in = nullptr;
  // The query is loaded once, outside the measured calls, and the same tree is passed to every
  // call.
  XMLWRAP_carrega_string(&in, document("CONSULTA", 1).c_str());
  vorn::bench::measure_calls(state, kCalls, [&] {
    // A fresh null pointer per call; the reply is discarded whatever the result, so no document
    // piles up over the 50 calls.
    XMLWRAP* out = nullptr;
    const bool ok =
        OFFICELINK_busca_mensagem(1, 2, &in, &out) == 0 && XMLWRAP_root_igual(&out, "MENSAGENS");
    XMLWRAP_descarta(&out);
    return ok;
  });
  XMLWRAP_descarta(&in);
  // Two MiB per call, one each way, counted as text before escaping and encoding: 100 per
  // iteration with 50 calls. kIsRate divides the sum by the elapsed time.
  state.counters["MB_per_s"] = benchmark::Counter(
      2.0 * kCalls * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void PlainCurlLibxml2(benchmark::State& state) {
  if (!nginx().ok()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  const std::string query = document("CONSULTA", 1);
  xmlDoc* in = xmlReadMemory(query.data(), static_cast<int>(query.size()), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_HUGE);
  const std::string url = nginx().url("/manager/manager_webservices.php5");
  CURL* h = curl_easy_init();
  vorn::bench::measure_calls(state, kCalls, [&] {
    xmlChar* dumped = nullptr;
    int size = 0;
    // Serialising belongs to the exchange, so it is repeated in every call. The buffer is
    // libxml2's and is released once its escaped copy is in body.
    xmlDocDumpMemory(in, &dumped, &size);
    const std::string body =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns=\"urn:manager\">"
        "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
        "<ns:buscarMensagemPDV><Axml_envio>" +
        vorn::bench::escaped(reinterpret_cast<const char*>(dumped)) +
        "</Axml_envio><ACodLojaTrans>1</ACodLojaTrans><ACodPDVTrans>2</ACodPDVTrans>"
        "</ns:buscarMensagemPDV></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
    xmlFree(dumped);
    std::string reply;
    const CURLcode rc = vorn::bench::plain_post(
        h, url, "SOAPAction: \"urn:manager#buscarMensagemPDV\"", body, &reply);
    if (rc != CURLE_OK) return false;
    xmlDoc* env = xmlReadMemory(reply.data(), static_cast<int>(reply.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_HUGE);
    if (!env) return false;
    // A missing return element yields null here, as xmlNodeGetContent accepts a null node. The
    // text is a separate copy, so env is freed before the test and the early return leaks nothing.
    xmlChar* text = xmlNodeGetContent(find_element(xmlDocGetRootElement(env), "return"));
    xmlFreeDoc(env);
    if (!text) return false;
    xmlDoc* out = xmlReadMemory(reinterpret_cast<const char*>(text),
                                static_cast<int>(std::strlen(reinterpret_cast<const char*>(text))),
                                nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    xmlFree(text);
    // When the parse failed, out is null: the test stops before reading the root, and xmlFreeDoc
    // ignores null.
    const bool ok =
        out && std::strcmp(reinterpret_cast<const char*>(xmlDocGetRootElement(out)->name),
                           "MENSAGENS") == 0;
    xmlFreeDoc(out);
    return ok;
  });
  curl_easy_cleanup(h);
  xmlFreeDoc(in);
  state.counters["MB_per_s"] = benchmark::Counter(
      2.0 * kCalls * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(Officelink)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainCurlLibxml2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
