// Loyalty access with a 4 KiB request document on both routes, against
// nginx-light answering fixed replies, beside a plain libcurl + libxml2
// client doing the direct exchange in the same binary (the same body
// bytes, the POST, xmlReadMemory, Body/FidelizAcessoResult, xmlReadMemory
// of its text); then the retaguarda pass-through with a 5 MiB reply written
// to its file, beside the plain client writing the same text through a
// text-mode FILE* with CR LF. Calls per second, allocations per call, MB/s.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "counting_alloc.hpp"
#include "nginx_peer.hpp"
#include "soap_peer.hpp"
#include "vorn/officelinkb.h"
#include "vorn/soaprt/soaprt.hpp"
#include "vorn/xmlwrap.h"

namespace {

using vorn::bench::address_of;
using vorn::bench::enter_fresh_folder;
using vorn::bench::write_text;

// Calls per iteration for the small loyalty exchange; the 5 MiB file exchange uses far fewer
// because each call moves over a thousand times more data.
constexpr int kCalls = 2000;
constexpr int kFileCalls = 20;
// Shared by the peer and the plain client, so both sides agree on the address being served.
constexpr const char* kDirectPath = "/WSFIDELIZPDV_WEB/awws/nsfideliz.awws";

// About 4 KiB of request document.
const std::string& request_document() {
  static const std::string d = [] {
    std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><FIDELIZ>";
    // The size is tested before each item, so the text ends a little over 4096 bytes: about 76
    // items of 53 or 54 bytes each.
    for (int i = 0; s.size() < 4096; ++i)
      s += "<item n=\"" + std::to_string(i) + "\"><cod>7891234567890</cod><qt>1</qt></item>";
    return s + "</FIDELIZ>";
  }();
  return d;
}

const char kReplyDocument[] =
    "<RESPOSTA><RESULTADO>OK</RESULTADO><pontos>1234</pontos><saldo>56,78</saldo></RESPOSTA>";

vorn::bench::NginxPeer& direct_peer() {
  // The reply document is escaped because it travels as the text of the result element, not as
  // child elements; the client parses it a second time after taking it out.
  static vorn::bench::NginxPeer peer(
      vorn::bench::soap_envelope("urn:nsfideliz", "<tns:FidelizAcessoResult>" +
                                                      vorn::bench::escaped(kReplyDocument) +
                                                      "</tns:FidelizAcessoResult>"),
      0, kDirectPath);
  return peer;
}

vorn::bench::NginxPeer& server_peer() {
  static vorn::bench::NginxPeer peer(
      vorn::bench::return_reply("urn:nsfideliz", "FidelizAcesso", kReplyDocument), 0,
      "/manager/web_services/fideliz/server.php5");
  return peer;
}

// 5 MiB of lines.
const std::string& big_text() {
  static const std::string t = [] {
    std::string s;
    while (s.size() < (5u << 20)) s += "0123456789 registro de retaguarda com texto de exemplo\n";
    return s;
  }();
  return t;
}

vorn::bench::NginxPeer& retaguarda_peer() {
  static vorn::bench::NginxPeer peer(
      vorn::bench::return_reply("urn:nsfideliz", "acessaRetaguarda", big_text()), 0,
      "/ws/Retaguarda");
  return peer;
}

bool in_work_folder() {
  // Evaluated once and shared by the loyalty and file benchmarks, so both run in the same folder.
  // Writing the two files asks for both peers' addresses, which starts any peer not yet running.
  static bool ready = [] {
    if (!enter_fresh_folder("/tmp/vorn_fideliz_bench_XXXXXX")) return false;
    return write_text("VMWS1801.CFG", "endereco=" + address_of(server_peer()) + "\npath=x/\n") &&
           write_text("VRTG0000.CFG", "endereco=" + address_of(retaguarda_peer()) + "\npath=ws/\n");
  }();
  return ready;
}

// Both routes run the same loop with the same input; the only difference in set-up is whether
// FDLZB.CFG, holding the direct peer's address, is present in the work folder.
void loyalty(benchmark::State& state, bool direct) {
  // The folder check comes before any use of FDLZB.CFG, whose relative name must resolve inside
  // the fresh folder.
  if (!direct_peer().ok() || !server_peer().ok() || !in_work_folder()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  if (direct) {
    if (!write_text("FDLZB.CFG", "endereco=" + address_of(direct_peer()) + "\n")) return;
  } else {
    // Clears a file that an earlier direct run could have left, so this route does not depend on
    // the order of the benchmarks.
    std::remove("FDLZB.CFG");
  }
  XMLWRAP* in = nullptr;
  // The input is loaded once outside the measured loop and reused by each call, so its parsing is
  // not part of the figures.
  XMLWRAP_carrega_string(&in, request_document().c_str());
  vorn::bench::measure_calls(state, kCalls, [&] {
    XMLWRAP* out = nullptr;
    // Success needs both a 0 answer and the expected root, so a reply that is not the served
    // document is counted as a failure.
    const bool ok = DEDEVUR_acessa_fidelizacao(nullptr, 1, 2, &in, &out) == 0 &&
                    XMLWRAP_root_igual(&out, "RESPOSTA");
    XMLWRAP_descarta(&out);
    return ok;
  });
  XMLWRAP_descarta(&in);
  std::remove("FDLZB.CFG");
}

void Direct(benchmark::State& state) { loyalty(state, true); }
void ThroughServer(benchmark::State& state) { loyalty(state, false); }

// Looks at direct children only and returns the first match. libxml2 keeps the prefix apart from
// the name, so "Body" also finds a prefixed Body. A null parent gives null, which lets lookups be
// nested without a check at each level.
xmlNode* child(xmlNode* n, const char* name) {
  for (n = n ? n->children : nullptr; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE &&
        std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0)
      return n;
  return nullptr;
}

void PlainCurlLibxml2(benchmark::State& state) {
  if (!direct_peer().ok()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  const std::string url = direct_peer().url(kDirectPath);
  // Parsed before the loop, as in the library's benchmark; each call then pays only for
  // serialising the tree.
  xmlDoc* in = xmlReadMemory(request_document().data(), static_cast<int>(request_document().size()),
                             nullptr, nullptr, XML_PARSE_NONET);
  CURL* h = curl_easy_init();
  vorn::bench::measure_calls(state, kCalls, [&] {
    xmlChar* dumped = nullptr;
    int size = 0;
    xmlDocDumpMemory(in, &dumped, &size);
    // The document goes in a CDATA section, so its markup needs no escaping; that holds only while
    // the text contains no "]]>", as is the case for request_document.
    const std::string body =
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "><soapenv:Header/><soapenv:Body><sAxml_envio><![CDATA[" +
        std::string(reinterpret_cast<const char*>(dumped), static_cast<size_t>(size)) +
        "]]></sAxml_envio><nACodLojaTrans>1</nACodLojaTrans><nACodPDVTrans>2</nACodPDVTrans>"
        "</soapenv:Body></soapenv:Envelope>";
    // The string already holds a copy of the dump, and the buffer belongs to libxml2, so it is
    // released with xmlFree.
    xmlFree(dumped);
    std::string reply;
    const CURLcode rc = vorn::bench::plain_post(
        h, url, "SOAPAction: \"urn:nsfideliz/FidelizAcesso\"", body, &reply);
    if (rc != CURLE_OK) return false;
    xmlDoc* env = xmlReadMemory(reply.data(), static_cast<int>(reply.size()), nullptr, nullptr,
                                XML_PARSE_NONET);
    if (!env) return false;
    // The text is a copy that outlives the envelope. If Body or the result is missing, the nested
    // lookups give null and the call is counted as failed.
    xmlChar* text =
        xmlNodeGetContent(child(child(xmlDocGetRootElement(env), "Body"), "FidelizAcessoResult"));
    xmlFreeDoc(env);
    if (!text) return false;
    xmlDoc* out = xmlReadMemory(reinterpret_cast<const char*>(text),
                                static_cast<int>(std::strlen(reinterpret_cast<const char*>(text))),
                                nullptr, nullptr, XML_PARSE_NONET);
    xmlFree(text);
    // `out` is tested first because a text that does not parse gives a null document; xmlFreeDoc
    // accepts that null afterwards.
    const bool ok =
        out && std::strcmp(reinterpret_cast<const char*>(xmlDocGetRootElement(out)->name),
                           "RESPOSTA") == 0;
    xmlFreeDoc(out);
    return ok;
  });
  curl_easy_cleanup(h);
  xmlFreeDoc(in);
}

void RetaguardaFile(benchmark::State& state) {
  if (!retaguarda_peer().ok() || !in_work_folder()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  vorn::bench::measure_calls(
      state, kFileCalls, [&] { return OFFICELINK_acessa_retaguarda(1, 2, "R.TXT", 3, "A1") == 0; });
  // Based on the size of the reply text, without envelope or added CR bytes: 5 MiB times 20 calls
  // is about 105 MB per iteration.
  state.counters["MB_per_s"] =
      benchmark::Counter(static_cast<double>(big_text().size()) * kFileCalls / 1e6 *
                             static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void PlainRetaguardaFile(benchmark::State& state) {
  if (!retaguarda_peer().ok()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  const std::string url = retaguarda_peer().url("/ws/Retaguarda");
  const std::string body =
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:ns=\"urn:Retaguarda-Retaguarda\"><SOAP-ENV:Body><ns:acessaRetaguarda>"
      "<ACodLojaTrans>1</ACodLojaTrans><ACodPDVTrans>2</ACodPDVTrans><ACodLoja>3</ACodLoja>"
      "<entrada>A1</entrada></ns:acessaRetaguarda></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
  CURL* h = curl_easy_init();
  vorn::bench::measure_calls(state, kFileCalls, [&] {
    std::string reply;
    // The list is built and freed inside each call. libcurl keeps only the pointer, so the list
    // must live until curl_easy_perform returns and must be set again before the next one.
    curl_slist* headers = nullptr;
    headers =
        curl_slist_append(headers, "SOAPAction: \"urn:Retaguarda-Retaguarda#acessaRetaguarda\"");
    headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // libcurl does not copy this text either; `body` is declared outside the loop and outlives
    // every transfer. With no size given, its length is taken up to the terminating zero.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, vorn::bench::append_to_string);
    // `reply` is new in each call, so the pointer has to be set again each time.
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    const CURLcode rc = curl_easy_perform(h);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) return false;
    // XML_PARSE_HUGE lifts the parser's built-in size limits for this large text, and
    // XML_PARSE_NONET keeps it from fetching anything over the network.
    xmlDoc* env = xmlReadMemory(reply.data(), static_cast<int>(reply.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_HUGE);
    if (!env) return false;
    // Follows Body, the response element and `return` one level at a time; a missing level comes
    // out as a null text below.
    xmlNode* response = child(child(xmlDocGetRootElement(env), "Body"), "acessaRetaguardaResponse");
    xmlChar* text = xmlNodeGetContent(child(response, "return"));
    xmlFreeDoc(env);
    if (!text) return false;
    // Text mode as Windows writes it: each LF as CR LF.
    FILE* f = std::fopen("PLAIN.TXT", "w");
    bool ok = f != nullptr;
    // `ok` in the condition keeps a failed fopen from being written to and stops at the first
    // write error. The text "a\nb" reaches the file as a, CR, LF, b.
    for (const char* p = reinterpret_cast<const char*>(text); ok && *p; ++p) {
      if (*p == '\n' && std::fputc('\r', f) == EOF) ok = false;
      if (std::fputc(*p, f) == EOF) ok = false;
    }
    // fclose flushes what is still buffered, so a full disk may show only here; its result counts
    // towards the call.
    if (f && std::fclose(f) != 0) ok = false;
    xmlFree(text);
    return ok;
  });
  curl_easy_cleanup(h);
  state.counters["MB_per_s"] =
      benchmark::Counter(static_cast<double>(big_text().size()) * kFileCalls / 1e6 *
                             static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

}  // namespace

// Each benchmark gets a single iteration, since measure_calls already repeats the exchange kCalls
// or kFileCalls times.
BENCHMARK(Direct)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ThroughServer)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainCurlLibxml2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RetaguardaFile)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRetaguardaFile)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
