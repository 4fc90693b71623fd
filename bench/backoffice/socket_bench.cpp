// The price lookup through the socket transport against nginx-light, which
// answers a fixed envelope whose return holds 1 KiB, 100 KiB, 1 MiB or
// 10 MiB (with a Content-Length), beside three yardsticks in the same run:
// a plain libcurl client (the same envelope and headers, a new easy handle
// per call, the reply parsed by libxml2), libofficelinkb.so's
// OFFICELINK_busca_preco loaded by name (its own runtime over the HTTP
// client), and a bare blocking-socket client that writes the request and
// reads to the close. node-soap answers 1 MiB chunked for information.
// Every case reports MB/s, p50 and p99 latency, CPU per call.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libxml/parser.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "counting_alloc.hpp"
#include "nginx_peer.hpp"
#include "soap_peer.hpp"
#include "vorn/plat/dl.hpp"
#include "vorn/soaprt/socket.hpp"
#include "vorn/terminaldeconsulta.hpp"
#include "vorn/testing/peers.hpp"

namespace {

using vorn::soaprt::CServidorSoap;

constexpr const char* kUrn = "urn:TerminalDeConsulta";
constexpr const char* kPath = "/ws/TerminalDeConsulta";

// The limits are inclusive, so each size registered by Sizes lands on its own step: 300 calls at 1
// KiB, 100 at 100 KiB, 30 at 1 MiB and 6 at 10 MiB.
int calls_for(std::size_t size) {
  return size <= 1024 ? 300 : size <= 100 * 1024 ? 100 : size <= 1024 * 1024 ? 30 : 6;
}

// The letter x needs no escaping in XML or JSON, so the decoded return has exactly this length,
// and the clients can check an answer by length alone.
std::string payload(std::size_t size) { return std::string(size, 'x'); }

// One nginx per size, started on first use and kept for the run.
vorn::bench::NginxPeer& nginx(std::size_t size) {
  // Map entries do not move when another size is added, so references handed out earlier stay
  // valid. A server that failed to start is kept as well, which is why callers test ok().
  static std::map<std::size_t, std::unique_ptr<vorn::bench::NginxPeer>> peers;
  auto& p = peers[size];
  if (!p)
    p = std::make_unique<vorn::bench::NginxPeer>(
        vorn::bench::rpc_reply(kUrn, "buscarPreco", payload(size)), 0, kPath);
  return *p;
}

// Must run after measure_calls, since it reads the calls_per_s counter. MB means a million bytes
// of return text: 50 calls per second at 1 MiB give 52.4.
void report(benchmark::State& state, std::size_t size) {
  state.counters["MB_per_s"] = state.counters["calls_per_s"] * static_cast<double>(size) / 1e6;
}

const std::string& folder() {
  static std::string dir;
  // Only success is remembered. After a failure dir stays empty, which callers take as the error,
  // and the next call tries again. The working folder changes for the whole process.
  if (dir.empty()) {
    char tmpl[] = "/tmp/vorn_socket_bench_XXXXXX";
    if (::mkdtemp(tmpl) && ::chdir(tmpl) == 0) dir = tmpl;
  }
  return dir;
}

bool socket_lookup(const std::string& address, std::size_t size) {
  try {
    // The server object and port are built inside the timed call, so their set-up is part of the
    // latency, as the new easy handle is for the curl client.
    CServidorSoap s("BENCH", 30, 0);
    s.muda_endereco(address);
    s.muda_path("ws/", false);
    TerminalDeConsulta::PortType porta(s);
    TerminalDeConsulta::buscarPrecoRequest pedido{"1", "789", "10.0.0.1"};
    TerminalDeConsulta::buscarPrecoResponse resposta;
    TerminalDeConsulta::chama_buscarPreco(porta, pedido, resposta);
    return resposta._return.size() == size;
  } catch (const vorn::soaprt::CVExcecao&) {
    // An exception becomes a failed call, so one bad exchange does not end the benchmark.
    return false;
  }
}

void SocketTransport(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  auto& peer = nginx(size);
  if (!peer.ok() || folder().empty()) return state.SkipWithError("nginx did not start");
  const std::string address = vorn::bench::address_of(peer);
  vorn::bench::measure_calls(state, calls_for(size), [&] { return socket_lookup(address, size); });
  report(state, size);
}

// The request the transport writes, for the two plain clients.
std::string envelope() {
  // The values match the request in socket_lookup: 1, 789 and 10.0.0.1. The closing CRLF belongs
  // to the body and is counted in its length.
  return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns=\"urn:TerminalDeConsulta\">"
         "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
         "<ns:buscarPreco><_cod_loja>1</_cod_loja><_cod_mercadoria>789</_cod_mercadoria>"
         "<_ip>10.0.0.1</_ip></ns:buscarPreco></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
}

// The first element named "return", by a walk of the tree.
xmlNode* find_return(xmlNode* n) {
  // Siblings are walked in the loop and only children recurse, so the stack grows with nesting and
  // not with the number of nodes.
  for (; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && std::strcmp((const char*)n->name, "return") == 0) return n;
    if (xmlNode* r = find_return(n->children)) return r;
  }
  return nullptr;
}

bool return_of(const std::string& reply, std::size_t size) {
  // Without XML_PARSE_HUGE libxml2 refuses a text node above 10,000,000 bytes, and the 10 MiB
  // return has 10,485,760.
  xmlDoc* doc = xmlReadMemory(reply.data(), static_cast<int>(reply.size()), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_HUGE);
  if (!doc) return false;
  bool ok = false;
  if (xmlNode* r = find_return(xmlDocGetRootElement(doc))) {
    xmlChar* t = xmlNodeGetContent(r);
    ok = t && std::strlen((const char*)t) == size;
    xmlFree(t);
  }
  xmlFreeDoc(doc);
  return ok;
}

void PlainCurl(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  auto& peer = nginx(size);
  if (!peer.ok()) return state.SkipWithError("nginx did not start");
  const std::string url = peer.url(kPath);
  const std::string body = envelope();
  vorn::bench::measure_calls(state, calls_for(size), [&] {
    // A fresh handle for each call means that each one pays for its own connection.
    CURL* h = curl_easy_init();
    std::string reply;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "SOAPAction: \"urn:TerminalDeConsulta#buscarPreco\"");
    headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
    headers = curl_slist_append(headers, "User-Agent: Velmora Rorud");
    headers = curl_slist_append(headers, "Connection: close");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps this pointer and does not copy the text, so body must outlive the transfer.
    // With no size given, the length is taken up to the terminating zero.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, vorn::bench::append_to_string);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    // Parsing is inside the timed call and runs only when the transfer succeeded.
    const bool ok = curl_easy_perform(h) == CURLE_OK && return_of(reply, size);
    // The list must stay alive until the transfer is over, so it is freed only here.
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    return ok;
  });
  report(state, size);
}

using BuscaPreco = int32_t (*)(const char*, const char*, const char*, char*, int32_t);

void OfficelinkbLoaded(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  auto& peer = nginx(size);
  if (!peer.ok() || folder().empty()) return state.SkipWithError("nginx did not start");
  // Loaded on the first size and kept for the later ones, so loading is outside the timed calls.
  static vorn::plat::dl::Handle lib = vorn::plat::dl::open("OFFICELINKB.DLL");
  auto* busca =
      lib ? reinterpret_cast<BuscaPreco>(vorn::plat::dl::symbol(lib, "OFFICELINK_busca_preco"))
          : nullptr;
  if (!busca) return state.SkipWithError("libofficelinkb.so did not load");
  // Rewritten for each size, because each has its own nginx port. The relative name relies on
  // folder() having changed the working folder above.
  if (!vorn::bench::write_text("VMWS9001.CFG",
                               "endereco=" + vorn::bench::address_of(peer) + "\npath=ws/\n"))
    return state.SkipWithError("no layer file");
  // The call is told 8 bytes less than the buffer holds. For 1 KiB that is 1,040 bytes here and
  // 1,032 passed, enough for 1,024 characters and the terminator.
  std::string buf(size + 16, '\0');
  vorn::bench::measure_calls(state, calls_for(size), [&] {
    return busca("1", "789", "10.0.0.1", buf.data(), static_cast<int32_t>(size + 8)) == 0 &&
           std::strlen(buf.c_str()) == size;
  });
  report(state, size);
}

// Writes the request and reads to the close, blocking; the body is not
// parsed (the floor of what any client can do).
void BareSocket(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  auto& peer = nginx(size);
  if (!peer.ok()) return state.SkipWithError("nginx did not start");
  const std::string address = vorn::bench::address_of(peer);
  const int port = std::atoi(address.c_str() + address.find(':') + 1);
  const std::string body = envelope();
  // Built once, outside the timing. Connection: close matters here, because the read loop below
  // knows the end of the reply only by the server closing.
  const std::string request = "POST " + std::string(kPath) +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nSOAPAction: "
                              "\"urn:TerminalDeConsulta#buscarPreco\"\r\nContent-Type: text/xml; "
                              "charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string reply;
  vorn::bench::measure_calls(state, calls_for(size), [&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A short send counts as a failed call and is not continued.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::send(fd, request.data(), request.size(), 0) == (ssize_t)request.size();
    reply.clear();
    char chunk[65536];
    // Stops at 0, the server's close, or at a negative result, an error. After a failed connect or
    // send it does not read at all.
    for (ssize_t n; ok && (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) reply.append(chunk, n);
    ::close(fd);
    // The reply includes the headers and the envelope, so a complete one is strictly longer than
    // the payload.
    return ok && reply.size() > size;
  });
  report(state, size);
}

// For information: node-soap's chunked answer of 1 MiB.
void SocketAgainstNodeSoapChunked(benchmark::State& state) {
  char tmpl[] = "/tmp/vorn_socket_node_XXXXXX";
  if (!::mkdtemp(tmpl)) return;
  vorn::testing::BackofficePeer peer(tmpl);
  if (!peer.ok()) return state.SkipWithError("the node-soap peer did not start");
  const std::size_t size = 1 << 20;
  peer.script("{\"buscarPreco\": [{\"reply\": {\"return\": \"" + payload(size) + "\"}}]}");
  // A fixed 20 calls, where calls_for would give 30 for this size.
  vorn::bench::measure_calls(state, 20, [&] { return socket_lookup(peer.address(), size); });
  report(state, size);
}

void Sizes(benchmark::internal::Benchmark* b) {
  // These are the limits of calls_for, so a size added here takes the count of the next step up.
  for (long s : {1L << 10, 100L << 10, 1L << 20, 10L << 20}) b->Arg(s);
  b->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK(SocketTransport)->Apply(Sizes);
BENCHMARK(PlainCurl)->Apply(Sizes);
BENCHMARK(OfficelinkbLoaded)->Apply(Sizes);
BENCHMARK(BareSocket)->Apply(Sizes);
BENCHMARK(SocketAgainstNodeSoapChunked)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
