// The price lookup against nginx-light answering a fixed node-soap reply,
// beside a plain client in the same binary (libcurl, the same envelope and
// headers, the reply parsed by libxml2 and the return text found by a tree
// walk); then the runtime's writer, reader and Base64 decoder beside
// libxml2 and OpenSSL. Every lookup case reports lookups per second, p50
// and p99 latency, CPU and allocations per lookup (a counting allocator
// over glibc's, in this program).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "counting_alloc.hpp"
#include "nginx_peer.hpp"
#include "soap_peer.hpp"
#include "vorn/officelinkb.h"
#include "vorn/soaprt/soaprt.hpp"
#include "vorn/testing/peers.hpp"

namespace {

// Measures price lookups through several clients, then the runtime's XML writer, XML reader and
// Base64 decoder against library counterparts. The lookups go through run_lookups, so they share
// one call count and one way of measuring. The library finds its server through a file in the
// current folder, which work_folder() rewrites to switch between nginx and the node-soap peer; the
// plain clients take a URL instead. The codec benchmarks need no server and run on text or bytes
// from fixed seeds, so both sides of a pair handle the same data.
constexpr int kLookups = 2000;
const char* const kReply =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"  "
    "xmlns:tns=\"urn:TerminalDeConsulta\"><soap:Body><tns:buscarPrecoResponse>"
    "<tns:return>12,34</tns:return></tns:buscarPrecoResponse></soap:Body></soap:Envelope>";
const char* const kEnvelope =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns=\"urn:TerminalDeConsulta\">"
    "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<ns:buscarPreco><_cod_loja>1</_cod_loja><_cod_mercadoria>789</_cod_mercadoria>"
    "<_ip>10.0.0.1</_ip></ns:buscarPreco></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";

// A working folder whose layer names the server; kept for the process.
std::string work_folder(int port) {
  // The folder is made once, but the file is rewritten on every call, which is how a later call
  // points the library at another port. If mkdtemp fails, dir stays empty and the next call tries
  // again.
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/vorn_price_bench_XXXXXX";
    if (!::mkdtemp(tmpl)) return {};
    dir = tmpl;
  }
  const std::string layer = "endereco=127.0.0.1:" + std::to_string(port) + "\npath=ws/\n";
  FILE* f = std::fopen((dir + "/VMWS9001.CFG").c_str(), "w");
  if (f) {
    std::fputs(layer.c_str(), f);
    std::fclose(f);
  }
  if (::chdir(dir.c_str()) != 0) return {};
  return dir;
}

template <class F>
void run_lookups(benchmark::State& state, F&& one) {
  vorn::bench::measure_calls(state, kLookups, std::forward<F>(one));
}

vorn::bench::NginxPeer& nginx() {
  static vorn::bench::NginxPeer peer(kReply, 0, "/ws/TerminalDeConsulta");
  return peer;
}

int port_of(const std::string& url) {
  return std::atoi(url.c_str() + std::strlen("http://127.0.0.1:"));
}

void Officelink(benchmark::State& state) {
  if (!nginx().ok() || work_folder(port_of(nginx().url("/"))).empty()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  run_lookups(state, [] {
    char buf[64];
    return OFFICELINK_busca_preco("1", "789", "10.0.0.1", buf, 63) == 0 &&
           std::strcmp(buf, "12,34") == 0;
  });
}

// The plain client's reading: the first element named "return", by a walk.
bool find_return(xmlNode* n, std::string* out) {
  // Depth first in document order: recursion takes the children and the loop takes the siblings,
  // while a null list simply ends the search. libxml2 keeps the prefix apart from the name, so
  // tns:return matches too. When nothing is found, out is left unchanged.
  for (; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE &&
        std::strcmp(reinterpret_cast<const char*>(n->name), "return") == 0) {
      xmlChar* t = xmlNodeGetContent(n);
      *out = t ? reinterpret_cast<const char*>(t) : "";
      xmlFree(t);
      return true;
    }
    if (find_return(n->children, out)) return true;
  }
  return false;
}

bool plain_lookup(CURL* h, const std::string& url, char* buf, size_t size) {
  std::string reply;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "SOAPAction: \"urn:TerminalDeConsulta#buscarPreco\"");
  headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
  // Asks for the connection to be closed after the reply, so a reused handle saves its own set-up
  // and not the TCP connection.
  headers = curl_slist_append(headers, "Connection: close");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  // libcurl keeps this pointer without copying the data, which suits a constant. The header list
  // and the reply belong to one call, so their options must be set again before each perform, even
  // on a reused handle.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, kEnvelope);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, vorn::bench::append_to_string);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 5L);
  const CURLcode rc = curl_easy_perform(h);
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) return false;
  xmlDoc* doc = xmlReadMemory(reply.data(), static_cast<int>(reply.size()), nullptr, nullptr,
                              XML_PARSE_NONET);
  if (!doc) return false;
  std::string text;
  const bool found = find_return(xmlDocGetRootElement(doc), &text);
  xmlFreeDoc(doc);
  // Copies at most size - 1 characters and terminates the buffer; with no return element it writes
  // an empty string and the function returns false.
  std::snprintf(buf, size, "%s", text.c_str());
  return found;
}

void PlainCurlPerRequest(benchmark::State& state) {
  const std::string url = nginx().url("/ws/TerminalDeConsulta");
  run_lookups(state, [&] {
    // Creating and cleaning up the handle inside the lambda puts that cost into every lookup;
    // PlainCurlReused keeps it outside, and the difference between the two shows it.
    CURL* h = curl_easy_init();
    char buf[64];
    const bool ok = plain_lookup(h, url, buf, sizeof buf) && std::strcmp(buf, "12,34") == 0;
    curl_easy_cleanup(h);
    return ok;
  });
}

void PlainCurlReused(benchmark::State& state) {
  const std::string url = nginx().url("/ws/TerminalDeConsulta");
  CURL* h = curl_easy_init();
  run_lookups(state, [&] {
    char buf[64];
    return plain_lookup(h, url, buf, sizeof buf) && std::strcmp(buf, "12,34") == 0;
  });
  curl_easy_cleanup(h);
}

// For information: the same lookup against node-soap itself.
void OfficelinkAgainstNodeSoap(benchmark::State& state) {
  char tmpl[] = "/tmp/vorn_price_node_XXXXXX";
  if (!::mkdtemp(tmpl)) return;
  vorn::testing::BackofficePeer peer(tmpl);
  if (!peer.ok()) {
    state.SkipWithError("the node-soap peer did not start");
    return;
  }
  peer.script(R"({"buscarPreco": [{"reply": {"return": "12,34"}}]})");
  // Points the library at the node-soap peer, which must be running by now because its port goes
  // into the file.
  work_folder(peer.port());
  run_lookups(state, [] {
    char buf[64];
    return OFFICELINK_busca_preco("1", "789", "10.0.0.1", buf, 63) == 0;
  });
  // Puts nginx's port back, since the peer object ends with this function and the file would
  // otherwise keep its port.
  work_folder(port_of(nginx().url("/")));
}

std::string mixed_latin1(size_t n) {
  std::mt19937 rng(7);
  // Three of the 42 characters are markup and nine lie outside ASCII. The fixed seed 7 gives both
  // writers, and the reply for both readers, the same text.
  const char pool[] = "abcdefghij KLMNOP 0123456789 <&> \xE1\xE9\xED\xF3\xFA\xE7\xE3\xF5\xA9";
  std::string s(n, ' ');
  for (auto& c : s) c = pool[rng() % (sizeof pool - 1)];
  return s;
}

void WriterOwn(benchmark::State& state) {
  const std::string text = mixed_latin1(static_cast<size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    // A new writer per iteration, so that the texts do not add up in one buffer.
    vorn::soaprt::CXml x;
    x.escreve_texto(text.c_str(), 0);
    benchmark::DoNotOptimize(x.texto().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void WriterLibxml2(benchmark::State& state) {
  const std::string latin1 = mixed_latin1(static_cast<size_t>(state.range(0)) << 20);
  // The writer takes UTF-8; the conversion is not timed.
  std::string utf8;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      // Two-byte UTF-8 for Latin-1: 0xE9 becomes 0xC3 and 0xA9.
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  for (auto _ : state) {
    xmlBufferPtr buf = xmlBufferCreate();
    xmlTextWriterPtr w = xmlNewTextWriterMemory(buf, 0);
    // With US-ASCII as the output encoding libxml2 must write accented letters as character
    // references, for example 0xE9 as &#233;.
    xmlTextWriterStartDocument(w, nullptr, "US-ASCII", nullptr);
    xmlTextWriterStartElement(w, BAD_CAST "t");
    xmlTextWriterWriteString(w, BAD_CAST utf8.c_str());
    xmlTextWriterEndDocument(w);
    // The writer is freed before the buffer is measured, so anything it still holds is flushed. It
    // does not own buf, which is freed separately.
    xmlFreeTextWriter(w);
    benchmark::DoNotOptimize(xmlBufferLength(buf));
    xmlBufferFree(buf);
  }
  // Counts the Latin-1 size and not that of the longer UTF-8 copy, so the rate has the same base
  // as WriterOwn's.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(latin1.size()));
}

std::string big_reply() {
  vorn::soaprt::CXml x;
  x.escreve_texto(mixed_latin1(1 << 20).c_str(), 0);
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
         "<tns:r xmlns:tns=\"urn:x\"><return>" +
         x.texto() + "</return></tns:r></soap:Body></soap:Envelope>";
}

void ReaderOwn(benchmark::State& state) {
  const std::string reply = big_reply();
  for (auto _ : state) {
    vorn::soaprt::CXml x;
    x.carrega(reply);
    // Ends only when abre_tag accepts the return element, so the reply must contain one, as
    // big_reply's does.
    while (!x.abre_tag("return")) {}
    std::string text;
    x.le_texto(text);
    benchmark::DoNotOptimize(text.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(reply.size()));
}

void ReaderLibxml2(benchmark::State& state) {
  const std::string reply = big_reply();
  for (auto _ : state) {
    xmlDoc* doc = xmlReadMemory(reply.data(), static_cast<int>(reply.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_HUGE);
    std::string text;
    find_return(xmlDocGetRootElement(doc), &text);
    xmlFreeDoc(doc);
    benchmark::DoNotOptimize(text.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(reply.size()));
}

std::string base64_of_5mib() {
  std::string raw(5 << 20, '\0');
  std::mt19937 rng(3);
  // Keeps the low byte of each random number, so the data covers the whole byte range and is the
  // same for both decoders.
  for (auto& c : raw) c = static_cast<char>(rng());
  std::string coded;
  vorn::soaprt::CCodecBase64().codifica(coded, raw);
  return coded;
}

void Base64Own(benchmark::State& state) {
  const std::string coded = base64_of_5mib();
  for (auto _ : state) {
    std::string out;
    vorn::soaprt::CCodecBase64().decodifica(out, coded);
    benchmark::DoNotOptimize(out.size());
  }
  // The rate counts the 5 MiB of decoded bytes, not the longer coded text; Base64Evp does the
  // same.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (5 << 20));
}

void Base64Evp(benchmark::State& state) {
  const std::string coded = base64_of_5mib();
  // Allocated once outside the loop, whereas Base64Own starts with an empty string each time.
  // Decoding turns four characters into three bytes, so the coded length is more than enough room.
  std::vector<unsigned char> out(coded.size());
  for (auto _ : state) {
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(coded.data()),
                                  static_cast<int>(coded.size()));
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (5 << 20));
}

}  // namespace

// The lookup benchmarks run one iteration because it already holds kLookups calls; the codec
// benchmarks below leave the count to the library.
BENCHMARK(Officelink)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainCurlPerRequest)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainCurlReused)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OfficelinkAgainstNodeSoap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(WriterOwn)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(WriterLibxml2)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(ReaderOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(ReaderLibxml2)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Own)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Evp)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
