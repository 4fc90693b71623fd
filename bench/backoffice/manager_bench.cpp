// The login check against nginx-light answering a fixed envelope whose
// `return` holds a refusal document (FUNCIONARIO, "NOK", a code and a MSG),
// beside a plain libcurl + libxml2 client doing the same exchange in the
// same binary (the POST, xmlReadMemory of the envelope, the return text,
// xmlReadMemory of it, RESULTADO, CODIGO_ERRO and MSG by tree walk); then
// the pre-decoding of a 1 MiB document dense with references beside
// xmlReadMemory of the decoded document.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "counting_alloc.hpp"
#include "nginx_peer.hpp"
#include "soap_peer.hpp"
#include "vorn/officelinkb.h"
#include "vorn/officelinkb_resposta.hpp"
#include "vorn/soaprt/soaprt.hpp"

namespace {

using vorn::bench::find_element;

// Compares two clients of one SOAP login exchange, then times entity decoding apart from parsing.
// The first client to run starts a function-local nginx peer that serves a canned refusal, and
// both clients then share it. Officelink also needs the work folder, whose configuration file
// holds the peer's address, so nginx must be up before the file is written. Both clients hand
// measure_calls a lambda that returns true only when the refusal was read back correctly. The last
// two benchmarks use no network and share the text built by dense().
constexpr int kCalls = 2000;

// Both clients compare against these values, so a change to the code 12 or to the MSG text must be
// repeated in their lambdas. Officelink expects the return value 51 for this document.
const char kRefusal[] =
    "<FUNCIONARIO><RESULTADO>NOK</RESULTADO><CODIGO_ERRO>12</CODIGO_ERRO>"
    "<MSG>Funcionario bloqueado</MSG></FUNCIONARIO>";

const std::string& reply_envelope() {
  static const std::string r = vorn::bench::return_reply("urn:manager", "ConsultaLogin", kRefusal);
  return r;
}

// Built on first use and kept until exit. The envelope's static is complete before the peer's, so
// it is destroyed after it.
vorn::bench::NginxPeer& nginx() {
  static vorn::bench::NginxPeer peer(reply_envelope(), 0, "/manager/manager_webservices.php5");
  return peer;
}

bool in_work_folder() {
  // Runs once and remembers the result, even a failed one. The folder is entered first because the
  // configuration file has a relative name.
  static const bool ready =
      vorn::bench::enter_fresh_folder("/tmp/vorn_mgr_bench_XXXXXX") &&
      vorn::bench::write_text("VMWS0201.CFG",
                              "endereco=" + vorn::bench::address_of(nginx()) + "\npath=x/\n");
  return ready;
}

void Officelink(benchmark::State& state) {
  if (!nginx().ok() || !in_work_folder()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  vorn::bench::measure_calls(state, kCalls, [&] {
    char msg[64];
    return OFFICELINK_consulta_login(1, 2, 3, 4, "F1", 1, msg, sizeof msg) == 51 &&
           std::strcmp(msg, "Funcionario bloqueado") == 0;
  });
}

std::string content(xmlNode* n) {
  // A null node or null content becomes an empty string, so a missing element makes the caller's
  // comparison false; for CODIGO_ERRO, atoi of an empty string gives 0, not 12.
  xmlChar* t = n ? xmlNodeGetContent(n) : nullptr;
  std::string s = t ? reinterpret_cast<const char*>(t) : "";
  xmlFree(t);
  return s;
}

void PlainCurlLibxml2(benchmark::State& state) {
  if (!nginx().ok()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  const std::string url = nginx().url("/manager/manager_webservices.php5");
  const std::string body =
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns=\"urn:manager\">"
      "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
      "<ns:ConsultaLogin><ACodLoja>3</ACodLoja><ACodFuncionario>F1</ACodFuncionario>"
      "<ATipoLogin>1</ATipoLogin><ANumPDV>4</ANumPDV><ACodLojaTrans>1</ACodLojaTrans>"
      "<ACodPDVTrans>2</ACodPDVTrans></ns:ConsultaLogin></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
  CURL* h = curl_easy_init();
  vorn::bench::measure_calls(state, kCalls, [&] {
    std::string reply;
    const CURLcode rc =
        vorn::bench::plain_post(h, url, "SOAPAction: \"urn:manager#ConsultaLogin\"", body, &reply);
    if (rc != CURLE_OK) return false;
    xmlDoc* env = xmlReadMemory(reply.data(), static_cast<int>(reply.size()), nullptr, nullptr,
                                XML_PARSE_NONET);
    if (!env) return false;
    // The return element holds a whole document as text. Reading its content undoes the envelope's
    // escaping, and the copy lets env be freed before the second parse.
    const std::string text = content(find_element(xmlDocGetRootElement(env), "return"));
    xmlFreeDoc(env);
    xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                XML_PARSE_NONET);
    if (!doc) return false;
    xmlNode* root = xmlDocGetRootElement(doc);
    const bool ok = content(find_element(root->children, "RESULTADO")) == "NOK" &&
                    std::atoi(content(find_element(root->children, "CODIGO_ERRO")).c_str()) == 12 &&
                    content(find_element(root->children, "MSG")) == "Funcionario bloqueado";
    xmlFreeDoc(doc);
    return ok;
  });
  curl_easy_cleanup(h);
}

// About 1 MiB: records whose texts are mostly references.
const std::string& dense() {
  static const std::string d = [] {
    // Mixes the forms a decoder meets: HTML names such as &ccedil;, which XML does not predefine,
    // XML's own &lt; and &amp;, and decimal and hexadecimal numbers. The loop stops at the first
    // record that reaches 1 MiB.
    std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><REG>";
    while (s.size() < (1u << 20))
      s += "<l>Opera&ccedil;&atilde;o &lt;&eacute;&gt; &apos;x&apos; &#233;&#x41; &amp; "
           "&Uuml;&nbsp;fim</l>";
    return s + "</REG>";
  }();
  return d;
}

void PreDecoding(benchmark::State& state) {
  std::string copy;
  for (auto _ : state) {
    // The decoder rewrites its buffer, so every iteration needs a fresh copy; the copying is part
    // of the measured time.
    copy = dense();
    benchmark::DoNotOptimize(officelinkb::decodifica_entidades_resposta(copy.data()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dense().size()));
}

void ParseDecoded(benchmark::State& state) {
  std::string decoded = dense();
  officelinkb::decodifica_entidades_resposta(decoded.data());
  // Decoding shortens the text inside the buffer but leaves the string's size alone. Without this
  // cut the parser would also be given the leftover bytes after the new terminator.
  decoded.resize(std::strlen(decoded.c_str()));
  for (auto _ : state) {
    xmlDoc* d = xmlReadMemory(decoded.data(), static_cast<int>(decoded.size()), nullptr, nullptr,
                              XML_PARSE_NONET);
    if (!d) state.SkipWithError("the decoded document did not parse");
    xmlFreeDoc(d);
  }
  // Counts decoded bytes, while PreDecoding counts the longer undecoded ones, so compare the two
  // by time and not by rate.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * decoded.size()));
}

}  // namespace

// One iteration already makes kCalls calls, so the library must not choose a count of its own.
BENCHMARK(Officelink)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainCurlLibxml2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PreDecoding)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseDecoded)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
