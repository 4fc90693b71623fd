// DEDEVUR_nf_sobe_xml with 1 MiB and 10 MiB invoice documents against
// nginx-light answering a fixed 1 KiB envelope, beside a plain libcurl +
// libxml2 client doing the same exchange in the same binary
// (xmlDocDumpMemory, the same escaping into the same envelope, the POST,
// xmlReadMemory of the reply and of its return). Time and allocations per
// call, and the heap's peak during the calls above the heap in use before
// them, as a multiple of the serialised document (peak_x); the _heaptrack
// build, run once per benchmark with --benchmark_filter, gives each
// client's whole-process peak.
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
#include "peak_alloc.hpp"
#include "vorn/officelinkb.h"
#include "vorn/soaprt/soaprt.hpp"
#include "vorn/xmlwrap.h"

namespace {

using vorn::bench::find_element;

// Measures the time and memory of sending a large invoice and receiving a small reply, through the
// library and through a plain client. The benchmark argument is the invoice size in MiB; invoice()
// builds the text and calls_for() picks the number of calls. Both clients load the document and
// learn its serialised size first, then note the heap in use, reset the peak and only then start
// the calls. That order keeps the preparation out of peak_x, which is the rise above the noted
// heap divided by the serialised size.
constexpr const char* kPath = "/manager/web_services/ws_nf_pdv/server.php5";

// An invoice of about `bytes` bytes: items with markup characters in their
// texts, as the host's documents have.
std::string invoice(std::size_t bytes) {
  std::string out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<NFe>";
  char item[160];
  for (int n = 0; out.size() < bytes; ++n) {
    // An item has 92 characters plus three times the digits of n, so even a ten-digit n needs only
    // 122 of the 160 bytes. The price is n followed by its last two digits: 7 gives 7.07 and 123
    // gives 123.23.
    std::snprintf(item, sizeof item,
                  "<det nItem=\"%d\"><prod><xProd>ITEM %d &amp; CIA &lt;UN&gt;</xProd>"
                  "<vProd>%d.%02d</vProd></prod></det>",
                  n, n, n, n % 100);
    out += item;
  }
  return out + "</NFe>";
}

// About 1 KiB in all.
const std::string& reply_envelope() {
  static const std::string r = [] {
    // The opening is 39 characters and each repeat adds 14, so 52 repeats reach 767 and the
    // closing tags make 783. The envelope and its escaping bring the rest of the 1 KiB.
    std::string doc = "<RETORNO><RESULTADO>OK</RESULTADO><MSG>";
    while (doc.size() < 760) doc += "nota recebida ";
    doc += "</MSG></RETORNO>";
    return vorn::bench::rpc_reply("urn:managernfpdv", "subirXMLNota", doc);
  }();
  return r;
}

vorn::bench::NginxPeer& nginx() {
  static vorn::bench::NginxPeer peer(reply_envelope(), 0, kPath);
  return peer;
}

bool in_work_folder() {
  // Evaluated once, after the peer is up, since the file holds its address.
  static const bool ready =
      vorn::bench::enter_fresh_folder("/tmp/vorn_nf_bench_XXXXXX") &&
      vorn::bench::write_text("VMWS1209.CFG", "endereco=" + vorn::bench::address_of(nginx()) +
                                                  "\npath=x/\ntimeout=60\n");
  return ready;
}

// Fewer calls for the large document keep the run short: 1 MiB gets 40 calls and 10 MiB gets 10.
int calls_for(std::size_t bytes) { return bytes > (4u << 20) ? 10 : 40; }

void Officelink(benchmark::State& state) {
  if (!nginx().ok() || !in_work_folder()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
  XMLWRAP* in = nullptr;
  XMLWRAP_carrega_string(&in, invoice(bytes).c_str());
  const char* serialised = nullptr;
  // Serialised once only to learn the divisor of peak_x. The string is released before the
  // baseline is read, or it would count as heap already in use and hide part of the calls' own
  // need.
  XMLWRAP_grava_xml_em_string(&in, &serialised);
  const double size = static_cast<double>(std::strlen(serialised));
  XMLWRAP_libera_string_gravado(&in);
  const std::size_t base = vorn::bench::heap_in_use();
  // Loading and serialising have already pushed the peak up; without the reset peak_x would report
  // the preparation instead of the calls.
  vorn::bench::reset_heap_peak();
  vorn::bench::measure_calls(state, calls_for(bytes), [&] {
    XMLWRAP* out = nullptr;
    const bool ok = DEDEVUR_nf_sobe_xml(12, nullptr, 1, 2, &in, &out) == 0 &&
                    XMLWRAP_root_igual(&out, "RETORNO");
    XMLWRAP_descarta(&out);
    return ok;
  });
  // A value of 3 means the heap rose by three times the serialised document at its highest point.
  // With the stubs of no_peak.cpp every reading is 0, and so is this.
  state.counters["peak_x"] = static_cast<double>(vorn::bench::heap_peak() - base) / size;
  XMLWRAP_descarta(&in);
  state.counters["MiB"] = static_cast<double>(state.range(0));
}

void PlainCurlLibxml2(benchmark::State& state) {
  if (!nginx().ok()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
  xmlDoc* in;
  {
    // The block ends the life of the source text, so only the parsed tree is part of the baseline.
    const std::string text = invoice(bytes);
    in = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                       XML_PARSE_NONET | XML_PARSE_HUGE);
  }
  xmlChar* dumped0 = nullptr;
  int size0 = 0;
  // A trial dump that supplies size0, the counterpart of the serialised length in Officelink; it
  // is freed before the baseline is taken.
  xmlDocDumpMemory(in, &dumped0, &size0);
  xmlFree(dumped0);
  const std::string url = nginx().url(kPath);
  CURL* h = curl_easy_init();
  const std::size_t base = vorn::bench::heap_in_use();
  vorn::bench::reset_heap_peak();
  vorn::bench::measure_calls(state, calls_for(bytes), [&] {
    xmlChar* dumped = nullptr;
    int size = 0;
    xmlDocDumpMemory(in, &dumped, &size);
    const std::string body =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns=\"urn:managernfpdv\">"
        "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
        "<ns:subirXMLNota><Axml_envio>" +
        vorn::bench::escaped(reinterpret_cast<const char*>(dumped)) +
        "</Axml_envio><ACodLojaTrans>1</ACodLojaTrans><ACodPDVTrans>2</ACodPDVTrans>"
        "</ns:subirXMLNota></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
    // Frees the dump before the POST, so that only the escaped body stays in memory while the
    // reply arrives. While body is being built, the dump and its escaped copy exist together, and
    // that counts towards the peak.
    xmlFree(dumped);
    std::string reply;
    const CURLcode rc = vorn::bench::plain_post(
        h, url, "SOAPAction: \"urn:managernfpdv#subirXMLNota\"", body, &reply);
    if (rc != CURLE_OK) return false;
    xmlDoc* env = xmlReadMemory(reply.data(), static_cast<int>(reply.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_HUGE);
    if (!env) return false;
    // A null result covers a missing return element as well; env is freed first, so neither path
    // leaks it.
    xmlChar* text = xmlNodeGetContent(find_element(xmlDocGetRootElement(env), "return"));
    xmlFreeDoc(env);
    if (!text) return false;
    xmlDoc* out = xmlReadMemory(reinterpret_cast<const char*>(text),
                                static_cast<int>(std::strlen(reinterpret_cast<const char*>(text))),
                                nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    xmlFree(text);
    const bool ok =
        out &&
        std::strcmp(reinterpret_cast<const char*>(xmlDocGetRootElement(out)->name), "RETORNO") == 0;
    xmlFreeDoc(out);
    return ok;
  });
  state.counters["peak_x"] =
      static_cast<double>(vorn::bench::heap_peak() - base) / static_cast<double>(size0);
  curl_easy_cleanup(h);
  xmlFreeDoc(in);
  state.counters["MiB"] = static_cast<double>(state.range(0));
}

}  // namespace

// The arguments are MiB; the single iteration holds the 40 or 10 calls chosen by calls_for.
BENCHMARK(Officelink)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainCurlLibxml2)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
