// DEDEVUR_sat_generico with a 16 KiB SAT document against nginx-light
// answering a fixed envelope, on 1 and on 8 threads, 2,000 calls per
// thread, beside a plain libcurl + libxml2 client doing the same exchange
// on the same threads (xmlDocDumpMemory, the same escaping, the POST,
// xmlReadMemory of the reply and of its return). Calls per second and
// allocations per call; the 8-thread rate over the 1-thread rate shows
// whether the calls share anything they should not.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "counting_alloc.hpp"
#include "nginx_peer.hpp"
#include "soap_peer.hpp"
#include "vorn/officelinkb.h"
#include "vorn/soaprt/soaprt.hpp"
#include "vorn/xmlwrap.h"

namespace {

using vorn::bench::find_element;

// The plain client's URL uses the same path that the nginx peer is told to serve.
constexpr const char* kPath = "/manager/web_services/ws_sat/server.php5";
constexpr int kCallsPerThread = 2000;

// A CF-e sale of about 16 KiB.
std::string sale() {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe><infCFe versaoDadosEnt=\"0.07\"><ide>"
      "<CNPJ>16716114000172</CNPJ><signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC>"
      "<numeroCaixa>001</numeroCaixa></ide><emit><CNPJ>08723218000186</CNPJ><IE>149626224113"
      "</IE></emit><dest/>";
  char det[400];
  // The size is tested before each append, so the last item may pass the 16,184-byte mark. With
  // items of about 300 bytes and a 75-byte tail, the document ends between roughly 16,260 and
  // 16,560 bytes.
  for (int n = 1; out.size() < 16 * 1024 - 200; ++n) {
    // Item 7 gets the code 000007 and the price 7.07. The formatted item stays well under the 400
    // bytes of det.
    std::snprintf(det, sizeof det,
                  "<det nItem=\"%d\"><prod><cProd>%06d</cProd><xProd>PRODUTO %d &amp; CIA</xProd>"
                  "<NCM>22021000</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>1.0000</qCom>"
                  "<vUnCom>%d.%02d</vUnCom><indRegra>A</indRegra></prod><imposto><ICMS><ICMS00>"
                  "<Orig>0</Orig><CST>00</CST><pICMS>18.00</pICMS></ICMS00></ICMS></imposto></det>",
                  n, n, n, n, n % 100);
    out += det;
  }
  return out + "<total/><pgto><MP><cMP>01</cMP><vMP>100.00</vMP></MP></pgto></infCFe></CFe>";
}

const std::string& reply_envelope() {
  static const std::string r =
      vorn::bench::rpc_reply("urn:managerSAT", "metodoSatGenerico",
                             "<RETORNO><cod>06000</cod><msg>Emitido com sucesso</msg></RETORNO>");
  return r;
}

vorn::bench::NginxPeer& nginx() {
  // Built on first use and kept for the process, so both benchmarks and both thread counts talk to
  // the same server.
  static vorn::bench::NginxPeer peer(reply_envelope(), 0, kPath);
  return peer;
}

bool in_work_folder() {
  // The folder must come first, because the settings file is written under a relative name. The
  // result is stored once: a failure is remembered too and is not tried again for the next case.
  static const bool ready =
      vorn::bench::enter_fresh_folder("/tmp/vorn_sat_bench_XXXXXX") &&
      vorn::bench::write_text("VMWS1901.CFG",
                              "endereco=" + vorn::bench::address_of(nginx()) + "\npath=x/\n");
  return ready;
}

// `threads` threads each making kCallsPerThread calls of `one(thread)`.
void on_threads(benchmark::State& state, const std::function<bool()>& one) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::atomic<long> failures{0};
    // The baseline is read before the pool exists, so the allocations of starting the threads are
    // included and spread over the calls.
    const long a0 = vorn::bench::allocations();
    const double c0 = vorn::bench::cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&] {
        // The threads call the same function object at the same time, so whatever it captures must
        // stand concurrent use.
        for (int i = 0; i < kCallsPerThread; ++i)
          if (!one()) failures.fetch_add(1);
      });
    // The join comes before the clock is read and before failures is used, so the figures cover
    // the finished work of the slowest thread.
    for (auto& th : pool) th.join();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double calls = static_cast<double>(threads) * kCallsPerThread;
    state.counters["calls_per_s"] = calls / wall;
    // Seconds become microseconds per call: 1.6 s over the 16,000 calls of 8 threads reads as 100.
    state.counters["cpu_us"] = (vorn::bench::cpu_seconds() - c0) * 1e6 / calls;
    state.counters["allocs"] = static_cast<double>(vorn::bench::allocations() - a0) / calls;
    // A total, not a share per call. Failed calls still count in the rates above, so those
    // describe good exchanges only when this is 0.
    state.counters["failures"] = static_cast<double>(failures.load());
  }
}

void Officelink(benchmark::State& state) {
  if (!nginx().ok() || !in_work_folder()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  // One input handle per thread: a handle's write buffer is its own.
  std::atomic<int> next{0};
  // Eight is the largest thread count registered below. With more threads the modulo would hand
  // one handle to two of them.
  std::vector<XMLWRAP*> handles(8, nullptr);
  for (auto& h : handles) XMLWRAP_carrega_string(&h, sale().c_str());
  // Starts at -1 in each new thread, which marks a worker that has not taken a handle yet.
  thread_local int mine = -1;
  on_threads(state, [&] {
    if (mine < 0) mine = next.fetch_add(1) % 8;
    XMLWRAP* out = nullptr;
    const bool ok =
        DEDEVUR_sat_generico(nullptr, &handles[static_cast<std::size_t>(mine)], &out) == 0 &&
        XMLWRAP_root_igual(&out, "RETORNO");
    // Released on the failing path as well, since out is declared anew for each call.
    XMLWRAP_descarta(&out);
    return ok;
  });
  for (auto& h : handles) XMLWRAP_descarta(&h);
}

// The input document is shared by the threads and is only serialised here. The curl handle,
// buffers and reply belong to the call.
bool plain_call(xmlDoc* in, const std::string& url) {
  CURL* h = curl_easy_init();
  xmlChar* dumped = nullptr;
  int size = 0;
  xmlDocDumpMemory(in, &dumped, &size);
  const std::string body =
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns=\"urn:managerSAT\">"
      "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
      "<ns:metodoSatGenerico><strXML>" +
      vorn::bench::escaped(reinterpret_cast<const char*>(dumped)) +
      "</strXML></ns:metodoSatGenerico></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
  // The body already holds an escaped copy, so the dump can go before the POST.
  xmlFree(dumped);
  std::string reply;
  // Keeps libcurl from using signals for its timeouts, which would not work in a program with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  const CURLcode rc = vorn::bench::plain_post(
      h, url, "SOAPAction: \"urn:managerSAT#metodoSatGenerico\"", body, &reply);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) return false;
  xmlDoc* env = xmlReadMemory(reply.data(), static_cast<int>(reply.size()), nullptr, nullptr,
                              XML_PARSE_NONET);
  if (!env) return false;
  // The content comes back with its entities decoded, as a separate copy, so the envelope can be
  // freed before the text is used. Without a return element this is null.
  xmlChar* text = xmlNodeGetContent(find_element(xmlDocGetRootElement(env), "return"));
  xmlFreeDoc(env);
  if (!text) return false;
  // The return text is itself a document, hence the second parse.
  xmlDoc* out = xmlReadMemory(reinterpret_cast<const char*>(text),
                              static_cast<int>(std::strlen(reinterpret_cast<const char*>(text))),
                              nullptr, nullptr, XML_PARSE_NONET);
  xmlFree(text);
  const bool ok = out && std::strcmp(reinterpret_cast<const char*>(xmlDocGetRootElement(out)->name),
                                     "RETORNO") == 0;
  xmlFreeDoc(out);
  return ok;
}

void PlainCurlLibxml2(benchmark::State& state) {
  if (!nginx().ok()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  // Initialises libxml2 on this thread before the workers start parsing.
  xmlInitParser();
  const std::string text = sale();
  xmlDoc* in =
      xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
  const std::string url = nginx().url(kPath);
  on_threads(state, [&] { return plain_call(in, url); });
  xmlFreeDoc(in);
}

}  // namespace

// One iteration already holds the full run of calls. Real time is used because the work happens in
// other threads while this one waits in join.
BENCHMARK(Officelink)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainCurlLibxml2)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
