// The SAT layer's text work, each beside a peer in the same run:
// - the reply record (SATCORERESP_cria, every accessor, _destroi) on a
//   28-field status reply and a 12-field sale reply, beside a
//   std::string_view split and python3's str.split + int() under timeit;
// - the command text's signature (parse, signAC replaced, serialise) for
//   sales of 2 KB, 100 KB and 1 MB, beside libxml2 alone (xmlReadMemory,
//   xmlNodeSetContent, xmlDocDumpMemory), a byte-level splice of the
//   signAC text and python3's ElementTree under timeit;
// - command 30's Base64: B64CODEC_decodifica of a 1 MB sale beside
//   OpenSSL's EVP_DecodeBlock and coreutils base64 -d;
// - a typed sale through satcore, the adapter and a fixture maker that
//   echoes the session with 06000, beside the maker's function called
//   through a stored pointer;
// - SATDRV_INFO written beside libxml2's xmlTextWriter writing the same
//   document.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "command.hpp"
#include "core.hpp"
#include "operations.hpp"
#include "vorn/b64codec.h"
#include "vorn/plat/dl.hpp"
#include "vorn/satcore.h"
#include "vorn/xmlwrap.h"

namespace {

// Times each operation over inputs fixed before the timed loop: replies come from the two
// constants here, sales from sale_of, and peers take the same text so their rates compare.
// In-process candidates run under the library's own clock. Python and coreutils run as child
// processes, so their seconds are measured apart and handed over as manual time: python_seconds
// writes a script, run_out collects its printed result and report_manual passes it on. Only the
// typed sale needs process-wide state, the working folder and an environment variable, which
// SaleFolder sets up and puts back.
const std::string kStatus =
    "123|10000|Status|0|msg|900007777|DHCP|192.0.2.10|00:00:00:00:00:01|255.255.255.0|192.0.2.1|"
    "192.0.2.2|192.0.2.3|CONECTADO|ALTO|1 GB|10 MB|20240301140537|01.00.00|00.08|CFe35|CFe0|CFe9|"
    "20240301140537|20240301140537|20200101|20300101|0";
// The last field holds semicolons, which do not split it: only the bar separates fields. Counted
// from 0, fields 4 and 5 are 1999 and Autorizado, the pair BM_SatdrvInfo asks for.
const std::string kSaleReply =
    "123|06000|0000|Emitido com sucesso|1999|Autorizado|PD94bWwgdmVyc2lvbj0iMS4wIj8+|"
    "20240301140537|CFe35240311222333000181599000077770001230000001|4.50|12345678909|"
    "CFe35240311222333000181599000077770001230000001;20240301140537;4.50";

// Collects what the command prints on standard output, up to its end. The result is empty when
// popen fails, and the command's exit status is not passed on.
std::string run_out(const std::string& cmd) {
  std::string out;
  if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// python3 under timeit: seconds per run of `stmt` with `setup`.
double python_seconds(const std::string& setup, const std::string& stmt, int number) {
  // `setup` lands at the script's top level and may span several lines, while `stmt` goes inside a
  // lambda and so must be a single expression. The cost of calling that lambda is part of the
  // time.
  const std::string file = "/tmp/sat_text_bench_py.py";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // python3 opens the file.
  std::ofstream(file) << "import timeit\n"
                      << setup << "\n"
                      << "t = timeit.timeit(lambda: (" << stmt << "), number=" << number << ")\n"
                      << "print(t / " << number << ")\n";
  // strtod stops at the newline after the number, and text without a number gives 0.
  return std::strtod(run_out("/usr/bin/python3 " + file).c_str(), nullptr);
}

// The measuring is already done when this runs; the loop only hands the figure over. It relies on
// UseManualTime, without which the library would time this empty loop instead.
void report_manual(benchmark::State& state, double seconds) {
  for (auto _ : state) state.SetIterationTime(seconds);
}

// ---- Reply record ---------------------------------------------------------------

void record_once(const std::string& text) {
  // A full life of one record, creation and release included, so that repeated calls hold no more
  // than one record at a time. Each value read goes through DoNotOptimize, which keeps the
  // compiler from dropping the reads.
  SATCORERESP* r = nullptr;
  SATCORERESP_cria(&r, text.c_str());
  const int32_t n = SATCORERESP_contador(r);
  for (int32_t i = 0; i < n; ++i) benchmark::DoNotOptimize(SATCORERESP_campo(r, i));
  benchmark::DoNotOptimize(SATCORERESP_sessao(r));
  benchmark::DoNotOptimize(SATCORERESP_pega_EEEEE(r));
  benchmark::DoNotOptimize(SATCORERESP_pega_CCCC(r));
  int32_t basic[3];
  SATCORERESP_extrai_basico(r, basic, 1);
  benchmark::DoNotOptimize(basic);
  SATCORERESP_destroi(r);
}

void BM_ReplyRecord(benchmark::State& state) {
  const std::string& text = state.range(0) ? kStatus : kSaleReply;
  for (auto _ : state) record_once(text);
}
// Argument 1 picks the status reply and 0 the sale reply; the split benchmarks use the same
// coding, so rows with equal arguments belong together.
BENCHMARK(BM_ReplyRecord)->Arg(1)->Arg(0)->ArgName("status");

void BM_StringViewSplit(benchmark::State& state) {
  const std::string& text = state.range(0) ? kStatus : kSaleReply;
  for (auto _ : state) {
    // Thirty slots hold either reply whole, at 28 and 12 fields. The views point into the
    // constant, so the split copies no text.
    std::string_view f[30];
    std::string_view t = text;
    int n = 0;
    while (n < 30) {
      const std::size_t bar = t.find('|');
      // When no bar is left, `bar` is npos and substr takes the rest, so the last field is stored
      // before the loop ends. An empty field between two bars still takes a slot.
      f[n++] = t.substr(0, bar);
      if (bar == std::string_view::npos) break;
      t.remove_prefix(bar + 1);
    }
    int v = 0;
    for (int k = 0; k < 3 && k < n; ++k)
      for (char c : f[k]) v = v * 10 + (c - '0');
    benchmark::DoNotOptimize(f);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_StringViewSplit)->Arg(1)->Arg(0)->ArgName("status");

void BM_PythonSplit(benchmark::State& state) {
  const std::string& text = state.range(0) ? kStatus : kSaleReply;
  // A limit of 29 splits gives at most 30 fields, the same bound as the array in
  // BM_StringViewSplit. The third field is converted only if it is all digits: "0000" goes through
  // int(), "Status" gives 0.
  const double s = python_seconds("t = '" + text + "'",
                                  "(lambda f: (int(f[0]), int(f[1]), int(f[2]) if f[2].isdigit() "
                                  "else 0))(t.split('|', 29))",
                                  200000);
  report_manual(state, s);
}
// One iteration is enough because timeit has already averaged 200000 runs. Left to choose, the
// library would raise the count until the tiny manual times added up, starting python3 again at
// each attempt.
BENCHMARK(BM_PythonSplit)->Arg(1)->Arg(0)->ArgName("status")->UseManualTime()->Iterations(1);

// ---- Signature ---------------------------------------------------------------------

std::string sale_of(std::size_t bytes) {
  // Whole items are added until they alone reach `bytes`, so the document is somewhat larger than
  // asked. For 2048, nine items of 129 bytes and seven of 130 (two-digit nItem) make 2071; fifteen
  // would stop at 1941. Zero gives a sale without items.
  std::string items;
  for (int k = 1; items.size() < bytes; ++k)
    items += "<det nItem=\"" + std::to_string(k) +
             "\"><prod><cProd>7891000100103</cProd><xProd>ARROZ TIPO 1 5KG</xProd><qCom>1</qCom>"
             "<vUnCom>22.90</vUnCom></prod></det>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe><infCFe versaoDadosEnt=\"0.08\"><ide>"
         "<CNPJ>11222333000181</CNPJ><signAC>SGR-SAT</signAC><numeroCaixa>001</numeroCaixa>"
         "</ide>" +
         items + "<total><vCFe>4.50</vCFe></total></infCFe></CFe>";
}

// Made of letters, digits and '=' only, so it can stand unescaped in XML text and inside the
// single-quoted Python literal. BM_ByteSplice depends on this, as it escapes nothing.
constexpr const char* kSignature = "U0dSLVNBVC1CRU5DSC1BU1NJTkFUVVJBLTEyMzQ1Njc4OTA=";

void BM_SignSale(benchmark::State& state) {
  const std::string doc = sale_of(static_cast<std::size_t>(state.range(0)));
  SATCORE_CTX* ctx = nullptr;
  satcore::create(&ctx);
  // The signature is put straight into the context before the loop, so this benchmark needs no
  // configuration file, adapter or maker.
  satcore::copy_cut(ctx->signature, sizeof ctx->signature, kSignature);
  std::string out;
  for (auto _ : state) {
    if (satcore::sign_sale(ctx, doc.c_str(), &out) != 0) state.SkipWithError("not signed");
    benchmark::DoNotOptimize(out.data());
  }
  // The rate counts input bytes, not the signed output. The peers count the same way, so their
  // figures compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
  satcore::destroy(ctx);
}
BENCHMARK(BM_SignSale)->Arg(2 << 10)->Arg(100 << 10)->Arg(1 << 20);

// Gives the first child element with exactly this name, or null. A null parent also gives null, so
// nested calls carry a miss at any level through to the end. Text and comment nodes are passed
// over.
xmlNode* child(xmlNode* n, const char* name) {
  for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE &&
        std::strcmp(reinterpret_cast<const char*>(c->name), name) == 0)
      return c;
  return nullptr;
}

void BM_Libxml2Alone(benchmark::State& state) {
  const std::string doc = sale_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    xmlDoc* d =
        xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, XML_PARSE_NONET);
    // The root is CFe itself, so the walk starts one level below it.
    xmlNode* s = child(child(child(xmlDocGetRootElement(d), "infCFe"), "ide"), "signAC");
    xmlNodeSetContent(s, BAD_CAST kSignature);
    xmlChar* text = nullptr;
    int size = 0;
    // The dump allocates its own buffer, separate from the tree, which is why each iteration frees
    // both: the text with xmlFree and the document with xmlFreeDoc.
    xmlDocDumpMemory(d, &text, &size);
    benchmark::DoNotOptimize(text);
    xmlFree(text);
    xmlFreeDoc(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_Libxml2Alone)->Arg(2 << 10)->Arg(100 << 10)->Arg(1 << 20);

void BM_ByteSplice(benchmark::State& state) {
  const std::string doc = sale_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string out;
    // 8 is the length of "<signAC>", so `a` is the first byte of the old text and `b` the first
    // byte after it. The tag precedes the items, so both searches end early whatever the size of
    // the sale.
    const std::size_t a = doc.find("<signAC>") + 8;
    const std::size_t b = doc.find("</signAC>", a);
    // The 48-character signature replaces 7 characters, a growth of 41, so 64 spare bytes let the
    // three appends run without a second allocation.
    out.reserve(doc.size() + 64);
    out.append(doc, 0, a).append(kSignature).append(doc, b, std::string::npos);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_ByteSplice)->Arg(2 << 10)->Arg(100 << 10)->Arg(1 << 20);

void BM_PythonElementTree(benchmark::State& state) {
  const std::string doc = sale_of(static_cast<std::size_t>(state.range(0)));
  // Python reads the sale from this file in its setup, outside the timed part. Each timed run
  // still parses the bytes afresh, so no run starts from an already signed tree.
  std::ofstream("/tmp/sat_text_bench_sale.xml") << doc;
  const double s = python_seconds(
      "import xml.etree.ElementTree as E\nd = open('/tmp/sat_text_bench_sale.xml','rb').read()\n"
      "def f():\n  r = E.fromstring(d)\n  r.find('infCFe/ide/signAC').text = '" +
          std::string(kSignature) + "'\n  return E.tostring(r)",
      "f()", state.range(0) > (200 << 10) ? 20 : 200);
  report_manual(state, s);
}
BENCHMARK(BM_PythonElementTree)
    ->Arg(2 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->UseManualTime()
    ->Iterations(1);

// ---- Base64 -------------------------------------------------------------------------

std::string base64_of(const std::string& bytes) {
  // Base64 takes 4 characters for each 3 bytes begun, plus one for the NUL that EVP_EncodeBlock
  // adds. For 4 bytes that is 8 + 1 = 9; the call returns 8 and the resize drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

void BM_B64Decode(benchmark::State& state) {
  const std::string b64 = base64_of(sale_of(1 << 20));
  // As long as the encoded text, hence more than the decoded bytes need, which are about three
  // quarters of it.
  std::vector<char> out(b64.size());
  for (auto _ : state) {
    int32_t count = 0;
    B64CODEC_decodifica(out.data(), static_cast<int32_t>(out.size()), &count, b64.c_str());
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(b64.size()));
}
BENCHMARK(BM_B64Decode);

// EVP_DecodeBlock counts 3 bytes for every 4 characters, padding included: 8 characters that stand
// for 4 bytes return 6. Only the speed matters here, so the count is not trimmed.
void BM_EvpDecodeBlock(benchmark::State& state) {
  const std::string b64 = base64_of(sale_of(1 << 20));
  std::vector<unsigned char> out(b64.size());
  for (auto _ : state)
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(),
                                             reinterpret_cast<const unsigned char*>(b64.data()),
                                             static_cast<int>(b64.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(b64.size()));
}
BENCHMARK(BM_EvpDecodeBlock);

// Each sample covers starting a shell and the base64 process and reading the file, besides the
// decoding. The work happens in a child, whose processor time is not this process's, so wall time
// is taken by hand.
void BM_CoreutilsBase64(benchmark::State& state) {
  const std::string b64 = base64_of(sale_of(1 << 20));
  std::ofstream("/tmp/sat_text_bench.b64") << b64;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::system("base64 -d /tmp/sat_text_bench.b64 > /dev/null");
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(b64.size()));
}
BENCHMARK(BM_CoreutilsBase64)->UseManualTime()->Iterations(20);

// ---- A typed sale over the fixture maker ------------------------------------------

struct SaleFolder {
  std::string dir, previous;
  // Null after construction means that the layer did not start, and BM_TypedSale then skips.
  SATCORE_CTX* ctx = nullptr;
  // The order matters: the working folder changes before SATCORE.CFG is written by its relative
  // name, and both the file and the maker's variable are in place before SATCORE_p_inicializa
  // runs.
  SaleFolder() {
    char tmpl[] = "/tmp/sat-text-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::ofstream("SATCORE.CFG")
        << "MODELO_SAT=SIMULADO\r\nCODIGO_ATIVACAO=bench\r\nNIVEL_LOG=0\r\n";
    ::setenv("VORNPLAT_LIB_SAT_DLL", "libsatbenchmaker.so", 1);
    SATCORE_p_cria(&ctx);
    if (SATCORE_p_inicializa(ctx) != 0) ctx = nullptr;
  }
  ~SaleFolder() {
    // The layer is torn down while its folder and variable still exist. The process then leaves
    // the folder before it is removed, and the error_code overload keeps a failed removal from
    // throwing out of the destructor.
    SATCORE_p_destroi(ctx);
    ::unsetenv("VORNPLAT_LIB_SAT_DLL");
    std::filesystem::current_path(previous);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_TypedSale(benchmark::State& state) {
  SaleFolder f;
  if (!f.ctx) {
    state.SkipWithError("no layer");
    return;
  }
  const std::string doc = sale_of(2 << 10);
  int32_t s = 1;
  for (auto _ : state) {
    DYNSTR* r = nullptr;
    if (SATCORE_p_EnviarDadosVenda(f.ctx, &r, nullptr, s++, doc.c_str()) != 0)
      state.SkipWithError("sale failed");
    DYNSTR_destroi(r);
    // Sessions run from 1 to 999999: after 999999 is sent, `s` is 1000000 and goes back to 1.
    if (s > 999999) s = 1;
  }
}
BENCHMARK(BM_TypedSale);

void BM_MakerStoredPointer(benchmark::State& state) {
  void* h = vorn::plat::dl::open("libsatbenchmaker.so");
  using Sale = const char* (*)(int32_t, const char*, const char*);
  // Resolved once, before the loop, so the timed calls hold no lookup. A library that fails to
  // load and a missing function both end as a null `fn`.
  auto fn = reinterpret_cast<Sale>(h ? vorn::plat::dl::symbol(h, "EnviarDadosVenda") : nullptr);
  if (!fn) {
    state.SkipWithError("no maker");
    return;
  }
  const std::string doc = sale_of(2 << 10);
  int32_t s = 1;
  for (auto _ : state) benchmark::DoNotOptimize(fn(s++, "bench", doc.c_str()));
  vorn::plat::dl::close(h);
}
BENCHMARK(BM_MakerStoredPointer);

// ---- SATDRV_INFO ---------------------------------------------------------------------

void BM_SatdrvInfo(benchmark::State& state) {
  for (auto _ : state) {
    XMLWRAP* h = nullptr;
    // Takes the code and message at positions 4 and 5, the same two values BM_XmlTextWriter writes
    // as literals.
    satcore::write_information(&h, kSaleReply.c_str(), 4, 5);
    benchmark::DoNotOptimize(h);
    XMLWRAP_descarta(&h);
  }
}
BENCHMARK(BM_SatdrvInfo);

void BM_XmlTextWriter(benchmark::State& state) {
  for (auto _ : state) {
    xmlDoc* d = nullptr;
    xmlTextWriter* w = xmlNewTextWriterDoc(&d, 0);
    xmlTextWriterStartDocument(w, nullptr, "ISO-8859-1", nullptr);
    xmlTextWriterStartElement(w, BAD_CAST "SATDRV_INFO");
    xmlTextWriterWriteElement(w, BAD_CAST "cod", BAD_CAST "1999");
    xmlTextWriterWriteElement(w, BAD_CAST "mensagemSEFAZ", BAD_CAST "Autorizado");
    xmlTextWriterEndElement(w);
    xmlTextWriterEndDocument(w);
    // The writer is freed before the document it fills. The tree from xmlNewTextWriterDoc belongs
    // to the caller and outlives the writer, so it needs its own xmlFreeDoc.
    xmlFreeTextWriter(w);
    benchmark::DoNotOptimize(d);
    xmlFreeDoc(d);
  }
}
BENCHMARK(BM_XmlTextWriter);

}  // namespace

BENCHMARK_MAIN();
