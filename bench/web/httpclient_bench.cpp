// httpclient against nginx-light on 127.0.0.1, beside plain libcurl loops
// in the same binary: sequential GETs of a 1 KiB file and POSTs answered
// with a fixed 1 KiB text, through HTTPCLIENT_exec_string, through a new
// easy handle per request, and through one reused handle. Each case reports
// the mean and p99 latency; its CPU time per request is the process's.
// BM_SoapSaasAcessa: 1,000 one-call SOAP calls (the settings family read on
// each) against the same POST answer.
//
//   httpclient_bench --big=httpclient|curl   one 50 MiB GET into a dynamic
//                                            string or a std::string (run
//                                            it under heaptrack for the peak)
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nginx_peer.hpp"
#include "vorn/dynstr.h"
#include "vorn/httpclient.h"

namespace {

// Serves both as the fixed iteration count of the GET and POST cases and as the space reserved for
// their samples.
constexpr int kRequests = 2000;
const std::string kReply(1024, 'r');
const std::string kBody(1024, 'p');

// Started on first use, ended by pid when main returns.
std::unique_ptr<vorn::bench::NginxPeer> g_peer;
vorn::bench::NginxPeer& peer() {
  if (!g_peer) g_peer = std::make_unique<vorn::bench::NginxPeer>(kReply);
  return *g_peer;
}

// Samples of one case in microseconds. The report sorts them in place, so the order of the
// requests is lost after it.
struct Latencies {
  std::vector<double> us;
  void report(benchmark::State& state) {
    // A case whose first request fails has no samples, and the mean and the index below need at
    // least one.
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us) sum += v;
    state.counters["mean_us"] = sum / static_cast<double>(us.size());
    // With 2,000 samples this is index 1980 of the sorted list, which leaves 19 above it. The
    // index stays below the size for any list that is not empty; a single sample gives index 0.
    state.counters["p99_us"] = us[us.size() * 99 / 100];
  }
};

// Runs one request per iteration and times it by itself, since the benchmark library's own figure
// is only an average and cannot give a p99. The callable returns false on failure.
template <typename F>
void timed(benchmark::State& state, F&& one) {
  Latencies lat;
  lat.us.reserve(kRequests);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!one()) {
      state.SkipWithError("request failed");
      // SkipWithError only marks the case as failed. The loop has to be left by hand, and the
      // failed request adds no sample.
      break;
    }
    lat.us.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  lat.report(state);
}

void httpclient_case(benchmark::State& state, bool post) {
  if (!peer().ok()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  const std::string url = peer().url(post ? "/post" : "/file");
  // The handle, the URL and the body are set up once, outside the timed part, so a sample holds
  // only the clearing of the string, the request and the length check.
  HTTPCLIENT* c = nullptr;
  HTTPCLIENT_cria(&c, 1);
  HTTPCLIENT_guarda_url(c, url.c_str());
  if (post) HTTPCLIENT_guarda_http_dados(c, kBody.c_str(), -1);
  DYNSTR* out = nullptr;
  DYNSTR_cria(&out);
  timed(state, [&] {
    DYNSTR_limpa(out);
    // Both replies are 1,024 letters without a zero byte, so strlen gives the full length and a
    // short or wrong answer counts as a failure.
    return HTTPCLIENT_exec_string(c, out) == 0 && std::strlen(DYNSTR_vs_str(out)) == 1024;
  });
  DYNSTR_destroi(out);
  HTTPCLIENT_destroi(c);
}

// Write callback for libcurl, which may call it many times per reply, so it appends. Returning
// anything but the number of bytes offered would make libcurl abort the transfer.
size_t to_string(char* p, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(p, size * count);
  return size * count;
}

// Sets all its options on each call, so that the same code serves a fresh handle and a reused one.
// A reused handle must stay with one method, because a GET after a POST would still carry the POST
// options.
bool curl_request(CURL* h, const std::string& url, bool post, std::string* out) {
  out->clear();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, to_string);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, out);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Makes a status of 400 or above fail the transfer instead of passing its error page off as a
  // reply.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  if (post) {
    // libcurl keeps this pointer and does not copy the text, so the body must outlive the
    // transfer; kBody lasts as long as the program.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, kBody.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(kBody.size()));
  }
  return curl_easy_perform(h) == CURLE_OK && out->size() == 1024;
}

void curl_case(benchmark::State& state, bool post, bool reuse) {
  if (!peer().ok()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  const std::string url = peer().url(post ? "/post" : "/file");
  std::string out;
  // A null handle selects the other variant below, where creating the handle, connecting and
  // cleaning up all fall inside the sample. The kept handle lets libcurl reuse its open
  // connection.
  CURL* kept = reuse ? curl_easy_init() : nullptr;
  timed(state, [&] {
    if (kept) return curl_request(kept, url, post, &out);
    CURL* h = curl_easy_init();
    const bool ok = curl_request(h, url, post, &out);
    curl_easy_cleanup(h);
    return ok;
  });
  if (kept) curl_easy_cleanup(kept);
}

// One back-office call: the settings family read, the envelope, the POST.
void BM_SoapSaasAcessa(benchmark::State& state) {
  if (!peer().ok()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  char tmpl[] = "/tmp/vorn_soapbench_XXXXXX";
  if (!::mkdtemp(tmpl)) return;
  const std::string prefix = std::string(tmpl) + "/WS";
  const std::string url = peer().url("/");
  std::FILE* f = std::fopen((prefix + "0100.CFG").c_str(), "w");
  std::fprintf(f, "endereco=%s\n", url.substr(7, url.size() - 8).c_str());
  std::fclose(f);
  const std::string body = "<ns:consulta><ns:codigo>123</ns:codigo></ns:consulta>";
  timed(state, [&] {
    char* reply = nullptr;
    const int rc = HTTPCLIENTSOAPCLI_C_SaaS_acessa(&reply, nullptr, 10, 0, prefix.c_str(), ".CFG",
                                                   1, 0, 0, nullptr, 0, "#consulta", "manager",
                                                   "/post", nullptr, body.c_str(), nullptr);
    const bool ok = rc == 0 && reply && std::strlen(reply) == 1024;
    // The reply is given back through the library's own release function, and only after the
    // length check has read it.
    HTTPCLIENTSOAPCLI_libera_memoria(reply);
    return ok;
  });
  // The settings file goes first because rmdir removes only an empty folder.
  std::remove((prefix + "0100.CFG").c_str());
  ::rmdir(tmpl);
}
BENCHMARK(BM_SoapSaasAcessa)
    ->Iterations(1000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_HttpclientGet(benchmark::State& s) { httpclient_case(s, false); }
void BM_HttpclientPost(benchmark::State& s) { httpclient_case(s, true); }
void BM_CurlNewHandleGet(benchmark::State& s) { curl_case(s, false, false); }
void BM_CurlNewHandlePost(benchmark::State& s) { curl_case(s, true, false); }
void BM_CurlReusedGet(benchmark::State& s) { curl_case(s, false, true); }
void BM_CurlReusedPost(benchmark::State& s) { curl_case(s, true, true); }

// A fixed iteration count gives each case the same 2,000 samples, so the p99 values compare. The
// process CPU time leaves out nginx, which runs as another process.
#define VORN_WEB_CASE(fn)                                                             \
  BENCHMARK(fn)->Iterations(kRequests)->MeasureProcessCPUTime()->UseRealTime()->Unit( \
      benchmark::kMicrosecond)
VORN_WEB_CASE(BM_HttpclientGet);
VORN_WEB_CASE(BM_CurlNewHandleGet);
VORN_WEB_CASE(BM_CurlReusedGet);
VORN_WEB_CASE(BM_HttpclientPost);
VORN_WEB_CASE(BM_CurlNewHandlePost);
VORN_WEB_CASE(BM_CurlReusedPost);

// Fetches 50 << 20 = 52,428,800 bytes once from a peer of its own, so that the memory peak belongs
// to a single transfer. Exits with 2 when nginx does not start and 1 when the byte count differs,
// which also covers a failed request. A name other than "httpclient" takes the curl branch.
int big(const char* who) {
  constexpr std::size_t kBig = std::size_t{50} << 20;
  vorn::bench::NginxPeer p(kReply, kBig);
  if (!p.ok()) return 2;
  const std::string url = p.url("/big");
  std::size_t got = 0;
  if (std::strcmp(who, "httpclient") == 0) {
    HTTPCLIENT* c = nullptr;
    HTTPCLIENT_cria(&c, 1);
    HTTPCLIENT_guarda_url(c, url.c_str());
    HTTPCLIENT_muda_timeout(c, 120);
    DYNSTR* out = nullptr;
    DYNSTR_cria(&out);
    if (HTTPCLIENT_exec_string(c, out) == 0) got = std::strlen(DYNSTR_vs_str(out));
    DYNSTR_destroi(out);
    HTTPCLIENT_destroi(c);
  } else {
    std::string out;
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, to_string);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
    if (curl_easy_perform(h) == CURLE_OK) got = out.size();
    curl_easy_cleanup(h);
  }
  std::printf("%s: %zu bytes\n", who, got);
  return got == kBig ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before other libcurl use, and while the program still has a single thread.
  curl_global_init(CURL_GLOBAL_ALL);
  if (argc == 2 && std::strncmp(argv[1], "--big=", 6) == 0) return big(argv[1] + 6);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Stops nginx and removes its folder here, while main is still running, rather than during the
  // destruction of globals.
  g_peer.reset();
  return 0;
}
