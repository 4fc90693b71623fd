// The keyed-record request with a 1 MiB reply dense with accented
// references, against nginx-light answering a fixed envelope, beside a
// plain libcurl + libxml2 client doing the same exchange in the same binary
// (the POST, xmlReadMemory of the envelope, its return text, one pass that
// replaces the same 53 names, xmlReadMemory of the result and its
// RESULTADO). Time per call, allocations per call; the _heaptrack build
// leaves the counter out for heaptrack's peak.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "counting_alloc.hpp"
#include "nginx_peer.hpp"
#include "soap_peer.hpp"
#include "vorn/officelinkb.h"
#include "vorn/soaprt/soaprt.hpp"
#include "vorn/xmlwrap.h"

namespace {

using vorn::bench::find_element;

// Calls inside one benchmark iteration; the percentiles and per-call averages are taken over these
// 50.
constexpr int kCalls = 50;

// The reply's named references: the XML five stay, each accented letter
// becomes its base letter.
const std::unordered_map<std::string_view, char>& names() {
  // Built once, on first use. A value of 0 marks a name that must stay a reference, which sets it
  // apart from a name missing from the table only for the reader of this map: replace_names leaves
  // both alone.
  static const std::unordered_map<std::string_view, char> m = [] {
    std::unordered_map<std::string_view, char> t = {
        {"lt", 0},       {"gt", 0},       {"amp", 0},      {"quot", 0},     {"apos", 0},
        {"ccedil", 'c'}, {"Ccedil", 'C'}, {"ntilde", 'n'}, {"Ntilde", 'N'}, {"atilde", 'a'},
        {"otilde", 'o'}, {"Atilde", 'A'}, {"Otilde", 'O'}};
    static const char* const kinds[] = {"acute", "grave", "circ", "uml"};
    // The map's keys are views, so the composed names need storage that outlives this lambda and
    // never moves. Four kinds times ten vowels fill the 40 slots exactly; another kind needs a
    // larger array.
    static std::string keep[40];
    int n = 0;
    for (const char* kind : kinds)
      for (char v : std::string_view("aeiouAEIOU")) {
        // The slot is filled before the view of it is taken: 'a' with "acute" stores "aacute",
        // mapped to 'a'. With the 13 entries above, the table reaches 53 names.
        keep[n] = std::string(1, v) + kind;
        t.emplace(keep[n++], v);
      }
    return t;
  }();
  return m;
}

// About 1 MiB of records whose texts are mostly references.
const std::string& keyed_document() {
  static const std::string d = [] {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><REGISTRO><RESULTADO>OK</RESULTADO>"
        "<CODIGO_ERRO>0</CODIGO_ERRO><MSG></MSG>";
    // The size is tested before each append, so the document passes 1 MiB by less than one record
    // plus the closing tag.
    while (s.size() < (1u << 20))
      s += "<l>Opera&ccedil;&atilde;o &eacute; &Aacute;gua &ocirc;nibus &uuml; &Ntilde; "
           "&lt;&amp;&gt; &#233;&#x41; Jos&eacute; Concei&ccedil;&atilde;o</l>";
    return s + "</REGISTRO>";
  }();
  return d;
}

const std::string& reply_envelope() {
  static const std::string r =
      vorn::bench::return_reply("urn:manager", "SolicitaRegistroPorChave", keyed_document());
  return r;
}

vorn::bench::NginxPeer& nginx() {
  static vorn::bench::NginxPeer peer(reply_envelope(), 0, "/manager/manager_webservices.php5");
  return peer;
}

bool in_work_folder() {
  // The folder is entered before the file is written, because the file name is relative. The
  // result is kept, so later calls neither make another folder nor retry a failure.
  static const bool ready =
      vorn::bench::enter_fresh_folder("/tmp/vorn_chave_bench_XXXXXX") &&
      vorn::bench::write_text("VMWS0701.CFG",
                              "endereco=" + vorn::bench::address_of(nginx()) + "\npath=x/\n");
  return ready;
}

void Officelink(benchmark::State& state) {
  if (!nginx().ok() || !in_work_folder()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  vorn::bench::measure_calls(state, kCalls, [&] {
    XMLWRAP* out = nullptr;
    // The root is checked only when the call answered 0, so a call counts as good only if it also
    // delivered a REGISTRO document.
    const bool ok = OFFICELINK_solicita_por_chave(1, 2, &out, 3, 7, "K") == 0 &&
                    XMLWRAP_root_igual(&out, "REGISTRO");
    // Runs on failure too, so that no document is carried from one measured call into the next.
    XMLWRAP_descarta(&out);
    return ok;
  });
  // Counts the megabytes of the document, not of the envelope: 1 MiB times 50 calls is about 52 MB
  // per iteration, which kIsRate divides by the measured time.
  state.counters["MB_per_s"] =
      benchmark::Counter(static_cast<double>(keyed_document().size()) * kCalls / 1e6 *
                             static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

// The accented names to their letters in one pass; the XML five and
// numeric references are left to the parser.
std::string replace_names(const char* text) {
  // The output can only shrink, since a reference is replaced by one letter, so this reservation
  // is enough and the loop never reallocates.
  std::string out;
  out.reserve(std::strlen(text));
  for (const char* p = text; *p;) {
    if (*p == '&') {
      const char* semi = std::strchr(p + 1, ';');
      // The limit keeps a stray ampersand with a distant semicolon from being taken as a name. For
      // "&eacute;" the distance is 7 and the name looked up is the 6 characters between.
      if (semi && semi - p <= 16) {
        const auto it = names().find(std::string_view(p + 1, static_cast<size_t>(semi - p - 1)));
        // Numeric references such as "&#233;" are not found and "&lt;" is found with 0; both fall
        // through, and the ampersand is copied like any other character. Turning "&lt;" into its
        // character here would create markup.
        if (it != names().end() && it->second) {
          out += it->second;
          p = semi + 1;
          continue;
        }
      }
    }
    out += *p++;
  }
  return out;
}

void PlainCurlLibxml2(benchmark::State& state) {
  if (!nginx().ok()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  const std::string url = nginx().url("/manager/manager_webservices.php5");
  // The values are the ones Officelink passes: store 3, file 7, key K, and 1 and 2 for the
  // transaction's store and point of sale.
  const std::string body =
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns=\"urn:manager\">"
      "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
      "<ns:SolicitaRegistroPorChave><ACodLoja>3</ACodLoja><ACodArquivo>7</ACodArquivo>"
      "<AChave>K</AChave><ACodLojaTrans>1</ACodLojaTrans><ACodPDVTrans>2</ACodPDVTrans>"
      "</ns:SolicitaRegistroPorChave></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
  // One handle serves all the calls, which lets libcurl reuse its connection instead of connecting
  // each time.
  CURL* h = curl_easy_init();
  vorn::bench::measure_calls(state, kCalls, [&] {
    std::string reply;
    const CURLcode rc = vorn::bench::plain_post(
        h, url, "SOAPAction: \"urn:manager#SolicitaRegistroPorChave\"", body, &reply);
    if (rc != CURLE_OK) return false;
    xmlDoc* env = xmlReadMemory(reply.data(), static_cast<int>(reply.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_HUGE);
    if (!env) return false;
    // The content is a copy with the envelope's escaping undone, so the envelope can be freed
    // before the text is used. A missing element gives null, which the check below turns into a
    // failed call.
    xmlChar* text = xmlNodeGetContent(find_element(xmlDocGetRootElement(env), "return"));
    xmlFreeDoc(env);
    if (!text) return false;
    const std::string decoded = replace_names(reinterpret_cast<const char*>(text));
    xmlFree(text);
    // The names had to go before this parse: nothing in the document declares entities such as
    // ccedil, and an undeclared one makes the parse fail.
    xmlDoc* doc = xmlReadMemory(decoded.data(), static_cast<int>(decoded.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_HUGE);
    if (!doc) return false;
    // The search starts below the root; when RESULTADO is missing, `resultado` stays null and the
    // call counts as failed.
    xmlNode* r = find_element(xmlDocGetRootElement(doc)->children, "RESULTADO");
    xmlChar* resultado = r ? xmlNodeGetContent(r) : nullptr;
    const bool ok = resultado && std::strcmp(reinterpret_cast<const char*>(resultado), "OK") == 0;
    xmlFree(resultado);
    xmlFreeDoc(doc);
    return ok;
  });
  curl_easy_cleanup(h);
  state.counters["MB_per_s"] =
      benchmark::Counter(static_cast<double>(keyed_document().size()) * kCalls / 1e6 *
                             static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

}  // namespace

// One iteration is enough because measure_calls repeats the exchange itself; more would overwrite
// its counters with those of the last one.
BENCHMARK(Officelink)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainCurlLibxml2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
