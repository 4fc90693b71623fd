// fiscalhost: a small point-of-sale host for the fiscal drivers. It loads
// the Bematech driver by its Windows name, installs the host hooks, offers
// the start arguments, restores the driver's persistent block and runs a
// script of driver calls, one a line, saving the block after every call.
//
//   fiscalhost [--log-mode N] [--arg KEY=value]... [--sign KEY.pem]
//              [--port N] [--reading FILE] SCRIPT
//
// Script lines: an export name, its arguments (texts in double quotes with
// \x escapes, integers, null) and optionally "= n", the expected result.
// Output buffers are made by the host and printed after the call. "crash"
// ends the process at once (SIGKILL); "#" starts a comment.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <map>
#include <optional>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "vorn/ecfif.h"
#include "vorn/hostscript.hpp"
#include "vorn/persistmem.h"
#include "vorn/plat/dl.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/proc.hpp"
#include "vorn/plat/serial.hpp"

namespace {

namespace dl = vorn::plat::dl;

// ---------------------------------------------------------------------------
// The three libraries, by the names the Windows host uses.
enum Lib { kDriver, kCommon, kLog, kLibCount };
// The driver is any serial driver of the contract (--driver NAME).
const char* kLibNames[kLibCount] = {"FPBEMATECH.DLL", "FPCOMMON.DLL", "FPLOG.DLL"};
std::array<dl::Handle, kLibCount> g_libs{};

void* bind(Lib lib, const char* name) {
  return g_libs[lib] ? dl::symbol(g_libs[lib], name) : nullptr;
}

// Nothing checks F against the exported function: a type that differs from its real signature
// compiles, and the call is then undefined behaviour.
template <typename F>
F bind_as(Lib lib, const char* name) {
  return reinterpret_cast<F>(bind(lib, name));
}

// ---------------------------------------------------------------------------
// Hooks.
struct HookCounts {
  // depth rises with a begin and falls with an end, so it is 0 when the brackets balance; main
  // fails the run when it is not 0 at the end. Two nested begins and their ends take it through 1,
  // 2, 1, 0 and leave max_depth at 2.
  long begins = 0, ends = 0, releases = 0, depth = 0, max_depth = 0;
  long yields = 0, warnings = 0, signatures = 0;
} g_counts;

std::string g_sign_key;

// Makes a printable ASCII text of a C string: bytes below 20 hex or from 7F up become \x and two
// digits, and quotes and backslashes get a backslash. The bytes 41 E3 22 come out as "A\xE3\"". A
// null pointer gives the bare word null, which differs from the text "null" by its quotes.
std::string shown(const char* s) {
  if (!s) return "null";
  std::string out = "\"";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      out += '\\';
      out += static_cast<char>(*p);
    } else if (*p < 0x20 || *p >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", *p);
      out += hex;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out + "\"";
}

int warning_hook(int motivo, const char* texto) {
  ++g_counts.warnings;
  std::fprintf(stderr, "aviso %d %s\n", motivo, shown(texto).c_str());
  return 0;
}

// Any phase other than begin and end counts as a release and leaves depth alone. The second
// argument is neither read nor written here.
void envelope_hook(int fase, int* /*palavra*/) {
  switch (fase) {
    case ECFIF_ENVELOPE_INICIA:
      ++g_counts.begins;
      if (++g_counts.depth > g_counts.max_depth) g_counts.max_depth = g_counts.depth;
      break;
    case ECFIF_ENVELOPE_TERMINA:
      ++g_counts.ends;
      --g_counts.depth;
      break;
    default:
      ++g_counts.releases;
      break;
  }
}

void yield_hook() { ++g_counts.yields; }

// Signs the temporary file with the openssl CLI (an argument vector, never a
// shell), writes the signature beside the final name and moves the file
// there, both committed to disk. 0 when both are in place.
int sign_hook(const char* temporario, const char* arquivo_final) {
  // Counts the requests, not the successes: a call refused or failed below is also in the total
  // that main prints.
  ++g_counts.signatures;
  if (!temporario || !arquivo_final) return 1;
  namespace fs = vorn::plat::fs;
  const std::string tmp = fs::map_path(temporario);
  const std::string final_name = fs::map_path(arquivo_final);
  const std::string sig = final_name + ".sig";
  // openssl writes to a name of its own, so a signature cut short by a failure does not appear
  // under the final .sig name.
  const std::string sig_tmp = sig + ".tmp";
  const int r = vorn::plat::proc::run_wait(
      {"openssl", "dgst", "-sha256", "-sign", g_sign_key, "-out", sig_tmp, tmp}, true);
  std::fprintf(stderr, "assinatura %s: openssl %d\n", final_name.c_str(), r);
  if (r != 0) {
    std::remove(sig_tmp.c_str());
    return 1;
  }
  // The signature goes into place before the file: once this call has moved the file to its final
  // name, its .sig is already there. commit_rename gives 0 or a negative errno, hence strerror of
  // -e.
  if (const int e = fs::commit_rename(sig_tmp, sig); e != 0) {
    std::fprintf(stderr, "assinatura %s: %s\n", sig.c_str(), std::strerror(-e));
    std::remove(sig_tmp.c_str());
    return 1;
  }
  if (const int e = fs::commit_rename(tmp, final_name); e != 0) {
    std::fprintf(stderr, "assinatura %s: rename: %s\n", final_name.c_str(), std::strerror(-e));
    // The file did not move, so its signature is taken away again and no .sig from this call is
    // left without the file it signs.
    std::remove(sig.c_str());
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Reading callbacks: every character to the reading file, every progress
// text as a line to the file beside it.
std::string g_reading = "LEITURA.TXT";
std::FILE* g_reading_chars = nullptr;
std::FILE* g_reading_lines = nullptr;

// Setting both to null lets this be called twice, and lets the reading callbacks tell by a null
// that no file is open.
void close_reading() {
  if (g_reading_chars) std::fclose(g_reading_chars);
  if (g_reading_lines) std::fclose(g_reading_lines);
  g_reading_chars = g_reading_lines = nullptr;
}

// Starts both files empty, so a later reading in the same script replaces the earlier one. If just
// one of them opens, it stays open until close_reading, and the callback of the other answers 1.
bool open_reading() {
  close_reading();
  g_reading_chars = std::fopen(g_reading.c_str(), "wb");
  g_reading_lines = std::fopen((g_reading + ".LIN").c_str(), "wb");
  return g_reading_chars && g_reading_lines;
}

// Answers 0 when the character is written, 1 when no file is open or the write fails. The mask
// turns a character that arrives sign-extended back into its byte: -29 becomes 227, E3 hex.
int reading_char(int c) {
  if (!g_reading_chars) return 1;
  return std::fputc(c & 0xFF, g_reading_chars) == EOF ? 1 : 0;
}

int reading_line(const char* texto) {
  if (!g_reading_lines) return 1;
  return std::fprintf(g_reading_lines, "%s\n", texto ? texto : "") < 0 ? 1 : 0;
}

// One context for the whole run: the calls with a Ctx argument get the same address, so what one
// script line leaves in it is there for the next. It starts as zeros.
ECFIF_atocotepe g_atocotepe{};

// ---------------------------------------------------------------------------
// Script values.
using vorn::hostscript::Line;
using vorn::hostscript::parse_line;
using vorn::hostscript::Value;

// Argument storage of one call: the script's value, or the buffer the host
// makes for an output argument.
struct Slot {
  Value value;
  // Holds the bytes an output argument points to; sized in prepare and not resized after that,
  // since get hands out its address.
  std::vector<unsigned char> buffer;
  int out_int = 0;
  const char* text() const { return value.kind == Value::kNull ? nullptr : value.text.c_str(); }
};

// Argument kinds of the signature table. Each names its C type, whether the
// script supplies it, how the slot becomes the C argument and what is
// printed after the call.
struct Int {
  using C = int;
  // True makes fits_kinds and run_typed take the next script value for this argument; false leaves
  // the script values alone, and the host supplies the argument itself.
  static constexpr bool kScript = true;
  static bool accepts(const Value& v) {
    // The range is tested before get casts, so the cast cannot change the value: 2147483648 is
    // refused here instead of turning negative.
    return v.kind == Value::kInt && v.number >= INT_MIN && v.number <= INT_MAX;
  }
  static void prepare(Slot&) {}
  static C get(Slot& s) { return static_cast<int>(s.value.number); }
  static void show(const Slot&, int) {}
};
struct UInt {
  using C = unsigned int;
  static constexpr bool kScript = true;
  static bool accepts(const Value& v) {
    return v.kind == Value::kInt && v.number >= 0 && v.number <= UINT_MAX;
  }
  static void prepare(Slot&) {}
  static C get(Slot& s) { return static_cast<unsigned int>(s.value.number); }
  static void show(const Slot&, int) {}
};
struct Txt {
  using C = const char*;
  static constexpr bool kScript = true;
  // null is accepted as well as a text, and get then passes a null pointer, which the export can
  // tell from the empty text "".
  static bool accepts(const Value& v) { return v.kind != Value::kInt; }
  static void prepare(Slot&) {}
  static C get(Slot& s) { return s.text(); }
  static void show(const Slot&, int) {}
};
// A text buffer for a reply of up to N characters: Out<17> gets 18 zeroed bytes, so a full reply
// with no terminator of its own still ends at the last byte. N must cover what the export writes,
// as nothing here stops a longer write.
template <int N>
struct Out {
  using C = char*;
  static constexpr bool kScript = false;
  static bool accepts(const Value&) { return true; }
  static void prepare(Slot& s) { s.buffer.assign(N + 1, 0); }
  static C get(Slot& s) { return reinterpret_cast<char*>(s.buffer.data()); }
  static void show(const Slot& s, int i) {
    std::printf("  [%d] %s\n", i, shown(reinterpret_cast<const char*>(s.buffer.data())).c_str());
  }
};
struct OutByte {
  using C = uint8_t*;
  static constexpr bool kScript = false;
  static bool accepts(const Value&) { return true; }
  static void prepare(Slot& s) { s.buffer.assign(1, 0); }
  static C get(Slot& s) { return s.buffer.data(); }
  static void show(const Slot& s, int i) { std::printf("  [%d] %u\n", i, s.buffer[0]); }
};
struct OutInt {
  using C = int*;
  static constexpr bool kScript = false;
  static bool accepts(const Value&) { return true; }
  // Starts at -1 and not 0, so a call that leaves the integer alone can be told from one that
  // stores 0.
  static void prepare(Slot& s) { s.out_int = -1; }
  static C get(Slot& s) { return &s.out_int; }
  static void show(const Slot& s, int i) { std::printf("  [%d] %d\n", i, s.out_int); }
};
// Fixed-size records shown as hex bytes (the last-Z record as its numbered
// slots that are not zero).
template <typename R>
struct Rec {
  using C = R*;
  static constexpr bool kScript = false;
  static bool accepts(const Value&) { return true; }
  // A zeroed byte buffer as large as the record, which both the export and the print below use;
  // bytes the export does not fill stay 0.
  static void prepare(Slot& s) { s.buffer.assign(sizeof(R), 0); }
  static C get(Slot& s) { return reinterpret_cast<R*>(s.buffer.data()); }
  static void show(const Slot& s, int i) {
    // Slots are named by byte offset, so slot 3 prints as rz+24. memcpy reads them from the byte
    // buffer without an aliased access. ECFIF_RZ_SLOTS times 8 must not pass sizeof(ECFIF_rz), or
    // the read leaves the buffer.
    if constexpr (std::is_same_v<R, ECFIF_rz>) {
      for (std::size_t k = 0; k < ECFIF_RZ_SLOTS; ++k) {
        uint64_t v = 0;
        std::memcpy(&v, s.buffer.data() + 8 * k, 8);
        if (v) std::printf("  [%d] rz+%zu = %llu\n", i, 8 * k, static_cast<unsigned long long>(v));
      }
    } else {
      std::printf("  [%d]", i);
      for (unsigned char b : s.buffer) std::printf(" %02X", b);
      std::printf("\n");
    }
  }
};
// Ties the reading files to the call: prepare opens both before it and show closes both after it,
// which also flushes them. The result of open_reading is not looked at here; a file that did not
// open shows up as a 1 from its callback.
struct CharCb {
  using C = ECFIF_saida_leitura;
  static constexpr bool kScript = false;
  static bool accepts(const Value&) { return true; }
  static void prepare(Slot&) { open_reading(); }
  static C get(Slot&) { return &reading_char; }
  static void show(const Slot&, int) { close_reading(); }
};
// Opens nothing itself: the lines file comes from a CharCb in the same signature, and without one
// reading_line finds no file and answers 1.
struct LineCb {
  using C = ECFIF_saida_leitura_linha;
  static constexpr bool kScript = false;
  static bool accepts(const Value&) { return true; }
  static void prepare(Slot&) {}
  static C get(Slot&) { return &reading_line; }
  static void show(const Slot&, int) {}
};
struct Ctx {
  using C = ECFIF_atocotepe*;
  static constexpr bool kScript = false;
  static bool accepts(const Value&) { return true; }
  static void prepare(Slot&) {}
  static C get(Slot&) { return &g_atocotepe; }
  static void show(const Slot&, int i) {
    std::printf("  [%d] tamanho %d\n", i, g_atocotepe.tamanho);
  }
};

// Keeps a typed call behind plain function pointers, so that exports with different signatures fit
// in one map. entry fills the fields from one list of argument kinds, which keeps the check, the
// count and the call in step.
struct Entry {
  Lib lib = kDriver;
  int script_args = 0;
  // Checks and runs the call, printing "head = result" and then the
  // outputs; false when the script's values do not fit.
  bool (*run)(void* fn, const std::string& head, const std::vector<Value>& args, long long* result,
              std::string* why) = nullptr;
  // The script's values against the argument kinds, before anything runs.
  bool (*fits)(const std::vector<Value>& args, std::string* why) = nullptr;
};

// Walks the kinds in order and holds each kScript kind against the next script value. For
// Out<256>, Int, Int the first kind takes nothing and the two numbers are values 1 and 2. A wrong
// count alone gives false with no text in why, so main compares the count first and reports it
// itself.
template <typename... K>
bool fits_kinds(const std::vector<Value>& args, std::string* why) {
  std::size_t next = 0;
  bool ok = true;
  auto one = [&](auto kind) {
    using Kind = decltype(kind);
    if constexpr (Kind::kScript) {
      if (ok && next < args.size() && !Kind::accepts(args[next])) {
        ok = false;
        *why = "argument " + std::to_string(next + 1) + " has the wrong kind";
      }
      // Counts past the end too, so too few values end with next above the size and fail the
      // comparison below, as too many do.
      ++next;
    }
  };
  (one(K{}), ...);
  (void)one;
  return ok && next == args.size();
}

template <typename R, typename... K, std::size_t... I>
bool run_typed(void* fn, const std::string& head, const std::vector<Value>& args, long long* result,
               std::string* why, std::index_sequence<I...>) {
  constexpr std::size_t n = sizeof...(K);
  // Output pointers and texts that get hands out lead into these slots, so the array has to
  // outlive the call and the printing after it.
  std::array<Slot, n == 0 ? 1 : n> slots{};
  std::size_t next = 0;
  bool ok = true;
  auto fill = [&](auto kind, std::size_t i) {
    using Kind = decltype(kind);
    if constexpr (Kind::kScript) {
      // There is no bound check here: args must have as many values as the signature has script
      // kinds, which main makes certain before the first call.
      if (!Kind::accepts(args[next])) {
        ok = false;
        *why = "argument " + std::to_string(next + 1) + " has the wrong kind";
      }
      slots[i].value = args[next++];
    }
  };
  (fill(K{}, I), ...);
  (void)fill;  // unused for calls without arguments
  // Left before prepare, so a refused call does not empty the reading files of an earlier one.
  if (!ok) return false;
  (K::prepare(slots[I]), ...);
  // Nothing checks this type against the export; the signature in table() must match it in order,
  // types and result.
  auto f = reinterpret_cast<R (*)(typename K::C...)>(fn);
  std::string text;
  // A pointer has no number to compare with the expected one, so the result is 1 for a pointer and
  // 0 for null. A const char* is also printed as a quoted text after that number.
  if constexpr (std::is_pointer_v<R>) {
    R r = f(K::get(slots[I])...);
    *result = r ? 1 : 0;
    if constexpr (std::is_same_v<R, const char*>) text = shown(r);
  } else {
    *result = f(K::get(slots[I])...);
  }
  // The outputs that follow are numbered by their place in the C signature, from 1, inputs
  // included: the text of ECFIF_le_forma_de_pagamento, its second argument, prints as [2].
  std::printf("%s = %lld%s%s\n", head.c_str(), *result, text.empty() ? "" : " ", text.c_str());
  (K::show(slots[I], static_cast<int>(I) + 1), ...);
  return true;
}

template <typename R, typename... K>
Entry entry(Lib lib = kDriver) {
  Entry e;
  e.lib = lib;
  // Adds 1 for each kind the script supplies: ECFIF_le_info_modo, with Out<256>, Int, Int, gives
  // 2.
  e.script_args = (0 + ... + (K::kScript ? 1 : 0));
  e.run = [](void* fn, const std::string& head, const std::vector<Value>& args, long long* result,
             std::string* why) {
    return run_typed<R, K...>(fn, head, args, result, why, std::index_sequence_for<K...>{});
  };
  e.fits = &fits_kinds<K...>;
  return e;
}

using T = Txt;

// Every export a script may call, with its C signature.
const std::map<std::string, Entry>& table() {
  // Built at the first call and kept for the run, so references to its entries stay good. The key
  // is both the word in the script and the symbol looked up in the library, so it must be spelled
  // as exported. The kinds must follow the order of the C parameters; a mistake in them still
  // compiles.
  static const std::map<std::string, Entry> t = {
      // Opening, closing, identity.
      {"ECFIF_abre", entry<int>()},
      {"ECFIF_abre_com_relat", entry<int>()},
      {"ECFIF_fim_protocolo", entry<int>()},
      {"ECFIF_libera_memoria", entry<int>()},
      {"ECFIF_verifica", entry<int>()},
      {"ECFIF_versao", entry<int>()},
      {"ECFIF_apenas_versao", entry<int>()},
      {"ECFIF_le_configuracao", entry<int, Rec<ECFIF_cfg>>()},
      {"ECFIF_pega_configuracao", entry<int>()},
      {"ECFIF_versao_da_biblioteca", entry<const char*>()},
      {"ECFIF_envelope_suportado", entry<int>()},
      {"ECFIF_repete", entry<int>()},
      {"ECFIF_tratou_argumento", entry<int, T>()},
      {"ECFBMTC_eh_versao_1_00", entry<int>()},
      {"ECFBMTC_le_status", entry<int>()},
      {"ECFBMTC_le_parametro", entry<int, Int>()},
      {"ECFBMTC_exec", entry<int, Int>()},
      {"ECFBMTC_exec_argum", entry<int, Int, T, Int>()},
      // Receipt.
      {"ECFIF_identifica_consumidor", entry<int, Int, T>()},
      {"ECFIF_inicio_venda", entry<int>()},
      {"ECFIF_inic_venda_txt", entry<int, T>()},
      {"ECFIF_id_aplicacao", entry<int, T>()},
      {"ECFBMTC_cf_abertura_txt", entry<int, T, T, T>()},
      {"ECFBMTC_registra_item", entry<int, T, T, T, T, T>()},
      {"ECFBMTC_registra_item_desc", entry<int, T, T, T, T, T, T>()},
      {"ECFBMTC_registra_item_3casas", entry<int, T, T, T, T, T, T>()},
      {"ECFBMTC_registra_item_und", entry<int, T, T, T, T, T, T>()},
      {"ECFIF_descritivo", entry<int, Int, T>()},
      {"ECFIF_publicit", entry<int, Int, T>()},
      {"ECFIF_canc_it_posic", entry<int, UInt>()},
      {"ECFBMTC_canc_item", entry<int, UInt>()},
      {"ECFIF_desc_item_pos", entry<int, Int, T>()},
      {"ECFIF_acresc_item_pos", entry<int, Int, T>()},
      {"ECFIF_desconto_subtot", entry<int, T>()},
      {"ECFIF_acresc_subtot", entry<int, T>()},
      {"ECFBMTC_desc_subtot_perc", entry<int, T>()},
      {"ECFIF_imprime_total", entry<int, T>()},
      {"ECFBMTC_pagamento", entry<int, Int, T, T, T>()},
      {"ECFBMTC_fecha_cupom", entry<int, T, T, T, T, T, T, T, T>()},
      {"ECFIF_fim_venda", entry<int>()},
      {"ECFIF_canc_cupom", entry<int>()},
      {"ECFBMTC_cancela_cupom", entry<int, T, T, T>()},
      {"ECFIF_le_forma_de_pagamento", entry<int, Int, Out<17>>()},
      // Non-fiscal documents and reports.
      {"ECFIF_inicia_cnf", entry<int, Int>()},
      {"ECFBMTC_abre_cnf", entry<int, T, T, T>()},
      {"ECFBMTC_registra_em_cnf", entry<int, Int, T>()},
      {"ECFIF_fim_cnf", entry<int>()},
      {"ECFIF_le_cnf", entry<int, Int, Out<18>>()},
      {"ECFIF_cnf_vinculado", entry<int>()},
      {"ECFBMTC_cnfcd_abrir", entry<int, T, T, T>()},
      {"ECFBMTC_le_vinculavel", entry<int, Int, Out<39>>()},
      {"ECFIF_copia_de_cnf_vinculado", entry<int>()},
      {"ECFIF_fim_cnf_vinc", entry<int>()},
      {"ECFIF_abre_relatorio", entry<int>()},
      {"ECFIF_fim_relat", entry<int>()},
      {"ECFIF_imprime_linha", entry<int, T>()},
      {"ECFIF_imprime_expandido", entry<int, T>()},
      {"ECFIF_espaceja", entry<int, Int>()},
      {"ECFIF_imprime_codbarras", entry<int, Int, T, T>()},
      // Readings.
      {"ECFIF_leitura_x", entry<int>()},
      {"ECFIF_leitura_x_com_relat", entry<int>()},
      {"ECFIF_reducao_z", entry<int>()},
      {"ECFIF_reducao_z_com_relat", entry<int>()},
      {"ECFIF_rz_sem_esperar", entry<int>()},
      {"ECFIF_espera_terminar_reducao", entry<int>()},
      {"ECFIF_pode_reduzir", entry<int>()},
      {"ECFIF_pode_ler_rz", entry<int>()},
      {"ECFIF_pode_ler_dados_antes_da_rz", entry<int>()},
      {"ECFIF_le_rz", entry<int, Rec<ECFIF_rz>, Int>()},
      {"ECFIF_entra_verao", entry<int>()},
      {"ECFIF_sai_verao", entry<int>()},
      // Readers.
      {"ECFIF_le_info", entry<int, Out<256>, Int>()},
      {"ECFIF_le_info_modo", entry<int, Out<256>, Int, Int>()},
      {"ECFBMTC_le_estado_do_ecf", entry<int, OutByte>()},
      {"ECFIF_le_fabricacao", entry<int>()},
      {"ECFIF_le_relogio", entry<int>()},
      {"ECFIF_le_datalida", entry<int, Rec<ECFIF_datalida>>()},
      {"ECFIF_le_tributacao", entry<int, Int, Rec<ECFIF_tributacao>>()},
      {"ECFIF_le_sensores", entry<int>()},
      {"ECFIF_abre_gaveta", entry<int>()},
      {"ECFIF_mf_dia_livre", entry<int>()},
      // Fiscal memory and fiscal files.
      {"ECFIF_mf_le_por_data", entry<int, T>()},
      {"ECFIF_mf_le_simpl_por_data", entry<int, T>()},
      {"ECFIF_mf_le_por_reducoes", entry<int, T>()},
      {"ECFIF_mf_le_simpl_por_reducoes", entry<int, T>()},
      {"ECFIF_mf_em_disco", entry<int, CharCb, LineCb>()},
      {"ECFIF_mf_em_disco_por_data", entry<int, CharCb, LineCb, T, Int>()},
      {"ECFIF_mf_em_disco_por_reducao", entry<int, CharCb, LineCb, T, Int>()},
      {"ECFIF_mf_em_arq_por_data", entry<int, T, OutInt, T, Int>()},
      {"ECFIF_mf_em_arq_por_reducao", entry<int, T, OutInt, T, Int>()},
      {"ECFIF_mfd_em_arq_por_coo", entry<int, T, OutInt, T>()},
      {"ECFIF_mfd_em_arq_por_data", entry<int, T, OutInt, T>()},
      {"ECFIF_mfd_em_disco_por_coo", entry<int, CharCb, LineCb, T>()},
      {"ECFIF_mfd_em_disco_por_data", entry<int, CharCb, LineCb, T>()},
      {"ECFIF_atocotepe_inicia", entry<int, Ctx, Int>()},
      {"ECFIF_atocotepe_gera", entry<int, Ctx, T, T, Int>()},
      {"ECFIF_atocotepe_termina", entry<int, Ctx>()},
      {"ECFIF_assina_paf", entry<int, T, T>()},
      // Cheques and authentication.
      {"ECFIF_autenticacao", entry<int, T>()},
      {"ECFIF_le_cmc7", entry<int, Out<64>, Int>()},
      {"ECFCHQ_imprime_cheque", entry<int, T, T, T, T, T, T, T, T>()},
      {"ECFCHQ_cancela_cheque", entry<int>()},
      {"ECFCHQ_imprime_verso_cheque", entry<int, T, T, T>()},
      {"ECFCHQ_usa_verso_cheque", entry<int, T, T>()},
      {"ECFIF_tem_doc_autent", entry<int>()},
      {"ECFIF_binMFD_por_coo", entry<int, T, OutInt, LineCb, Int, T, T>()},
      {"ECFIF_c85_mfd_em_disco", entry<int, CharCb, LineCb>()},
      {"ECFIF_c85_mfd_le_por_coo", entry<int, T>()},
      {"ECFIF_c85_mfd_le_por_data", entry<int, T>()},
      {"ECFIF_c85_abrir_relatorio", entry<int, Int>()},
      {"ECFIF_forma_de_pagamento", entry<int, Int, T, T, T>()},
      {"ECFIF_registra_em_cnf", entry<int, Int, T>()},
      // The Epson driver's own entries.
      {"FPEPSON_exec", entry<int, Int>()},
      {"FPEPSON_exec_argum", entry<int, Int, Int>()},
      {"FPEPSON_versao_sup_120", entry<int>()},
      {"FPEPSON_le_estado_do_ecf", entry<int, OutByte>()},
      {"FPEPSON_cf_abertura_txt", entry<int, T, T, T, T>()},
      {"FPEPSON_registra_item", entry<int, T, T, T, T, T, T>()},
      {"FPEPSON_registra_item_3casas", entry<int, T, T, T, T, T, T>()},
      {"FPEPSON_desc_subtot", entry<int, T>()},
      {"FPEPSON_desc_subtot_perc", entry<int, T>()},
      {"FPEPSON_canc_item", entry<int, UInt>()},
      {"FPEPSON_pagamento", entry<int, Int, T, T, T>()},
      {"FPEPSON_cnf_fechamento", entry<int, Int>()},
      {"FPEPSON_cnf_operacoes", entry<int, Int, Int>()},
      {"FPEPSON_registra_em_cnf", entry<int, Int, T>()},
      {"FPEPSON_cnfcd_operacoes", entry<int, Int, Int, T, Int, T>()},
      {"FPEPSON_leitura_mf", entry<int, T, Int>()},
      {"FPEPSON_lmfd_por_coo", entry<int, T, Int>()},
      {"FPEPSON_lmfd_por_data", entry<int, T, Int>()},
      {"FPEPSON_le_ultRZ_vb", entry<int, Out<81>>()},
      {"FPEPSON_autenticacao", entry<int, T, Int>()},
      {"FPEPSON_endosso", entry<int, T>()},
      // The Bematech library driver's own entries and the contract's names
      // its scripts call.
      {"FPBEMATECHDLL_inicia_cf", entry<int, T, T, T>()},
      {"FPBEMATECHDLL_registra_item", entry<int, T, T, T, T, T, T>()},
      {"FPBEMATECHDLL_cnfcd_reimpressao", entry<int>()},
      {"FPBEMATECHDLL_cnfcd_segunda_via", entry<int>()},
      // The Daruma library driver's own entries.
      {"FPDARUMADLL_inicia_cf", entry<int, T, T, T>()},
      {"FPDARUMADLL_registra_item", entry<int, T, T, T, T, T, T>()},
      {"ECFIF_le_estado_do_ecf", entry<int, OutByte>()},
      {"ECFIF_guarda_subtotal", entry<int, T>()},
      {"ECFIF_desconto_item", entry<int, T>()},
      {"ECFIF_canc_anterior", entry<int>()},
      {"ECFIF_inicio_nao_icms", entry<int>()},
      {"ECFIF_final_nao_icms", entry<int>()},
      {"ECFIF_linha_marcacao", entry<int, Int>()},
      {"ECFIF_tem_relger", entry<int>()},
      {"ECFIF_permite_imprimir_codbarras", entry<int>()},
      {"ECFIF_leit_x_troca1", entry<int>()},
      {"ECFIF_leit_x_troca2", entry<int>()},
      {"FPBEMATECHDLL_leitura_x_pela_serial", entry<int>()},
      // Dataregis.
      {"ECFDREG_exec", entry<int, Int>()},
      {"ECFDREG_exec_argum", entry<int, Int, T>()},
      {"ECFDREG_le_estado_do_ecf", entry<int, OutByte>()},
      {"ECFDREG_registra_item", entry<int, T, T, T, T, T>()},
      {"ECFDREG_registra_item_desc", entry<int, T, T, T, T, T, T>()},
      {"ECFDREG_registra_item_3casas", entry<int, T, T, T, T, T, T, Int>()},
      {"ECFDREG_canc_item", entry<int, T, T, T, T, T>()},
      {"ECFDREG_registra_em_cnf", entry<int, Int, T, T>()},
      {"ECFDREG_desc_subtotal", entry<int, T>()},
      {"ECFDREG_pagamento", entry<int, Int, T, T, T>()},
      {"ECFDREG_mensagem_publicitaria", entry<int>()},
      // Common services.
      {"FPCOMMON_versao_da_biblioteca", entry<const char*>(kCommon)},
      {"FPCOMMON_tratou_argumento", entry<int, T>(kCommon)},
      {"ECFIF_avisa_motivo", entry<int, Int>(kCommon)},
  };
  return t;
}

// Writes the call back as text for the result line and the error messages: a name with the values
// 3, null and AB gives name(3, null, "AB"). Output arguments do not appear, since the script does
// not give them.
std::string describe(const Line& l) {
  std::string s = l.name + "(";
  for (std::size_t k = 0; k < l.args.size(); ++k) {
    if (k) s += ", ";
    const Value& v = l.args[k];
    s += v.kind == Value::kInt    ? std::to_string(v.number)
         : v.kind == Value::kNull ? "null"
                                  : shown(v.text.c_str());
  }
  return s + ")";
}

// ---------------------------------------------------------------------------
// A result code with its name in the contract header: "36 is
// ECFIF_R_TRANSMISSAO".
std::string result_name(long long code) {
#define VORN_RESULT(name) \
  { name, #name }
  static const std::map<long long, const char*> names = {VORN_RESULT(ECFIF_OK),
                                                         VORN_RESULT(ECFIF_R_ESTADO),
                                                         VORN_RESULT(ECFIF_R_ARGUMENTO),
                                                         VORN_RESULT(ECFIF_R_NAO_PROGRAMADO),
                                                         VORN_RESULT(ECFIF_R_MF_CHEIA),
                                                         VORN_RESULT(ECFIF_R_RECUSADO_ECF),
                                                         VORN_RESULT(ECFIF_R_PAPEL),
                                                         VORN_RESULT(ECFIF_R_ERRO_ECF),
                                                         VORN_RESULT(ECFIF_R_VIOLACAO),
                                                         VORN_RESULT(ECFIF_R_MF_AUSENTE),
                                                         VORN_RESULT(ECFIF_R_NAO_SUPORTADO),
                                                         VORN_RESULT(ECFIF_R_Z_PENDENTE),
                                                         VORN_RESULT(ECFIF_R_DIA_FECHADO),
                                                         VORN_RESULT(ECFIF_R_TABELA),
                                                         VORN_RESULT(ECFIF_R_RAM),
                                                         VORN_RESULT(ECFIF_R_AUTENTICACAO),
                                                         VORN_RESULT(ECFIF_R_RECUSADO),
                                                         VORN_RESULT(ECFIF_R_INTERVENCAO),
                                                         VORN_RESULT(ECFIF_R_RELOGIO_CURTO),
                                                         VORN_RESULT(ECFIF_R_ARG_LONGO),
                                                         VORN_RESULT(ECFIF_R_STATUS_DESCONHECIDO),
                                                         VORN_RESULT(ECFIF_R_TRANSMISSAO),
                                                         VORN_RESULT(ECFIF_R_TEMPO_ESGOTADO),
                                                         VORN_RESULT(ECFIF_R_SEM_COMUNICACAO),
                                                         VORN_RESULT(ECFIF_R_ERROS_LINHA),
                                                         VORN_RESULT(ECFIF_R_CHECAGEM),
                                                         VORN_RESULT(ECFIF_R_SEM_MEMORIA),
                                                         VORN_RESULT(ECFIF_R_OCUPADO),
                                                         VORN_RESULT(ECFIF_R_BUFFERS),
                                                         VORN_RESULT(ECFIF_R_GRAVACAO_LEITURA),
                                                         VORN_RESULT(ECFIF_R_RESPOSTA_LONGA),
                                                         VORN_RESULT(ECFIF_R_X_PENDENTE),
                                                         VORN_RESULT(ECFIF_R_SEM_CHEQUE),
                                                         VORN_RESULT(ECFIF_R_SEM_ACESSORIO),
                                                         VORN_RESULT(ECFIF_R_ARQ_LEITURA),
                                                         VORN_RESULT(ECFIF_R_GRAVA_PROX_DOC),
                                                         VORN_RESULT(ECFIF_R_LE_PROX_DOC)};
#undef VORN_RESULT
  std::string out = std::to_string(code);
  // Exact names come first; a code in one of the ranges below has the base taken off, so
  // ECFIF_R_BASE_ERRO_ECF + 12 prints as ECFIF_R_ERRO_ECF_N(12).
  if (const auto it = names.find(code); it != names.end()) return out + " is " + it->second;
  // The printer's own error n, and the maker's library's error n.
  if (code > ECFIF_R_BASE_ERRO_ECF && code < ECFIF_R_BASE_ERRO_ECF + 1000)
    return out + " is ECFIF_R_ERRO_ECF_N(" + std::to_string(code - ECFIF_R_BASE_ERRO_ECF) + ")";
  if (code > ECFIF_R_BASE_VINCULO && code < ECFIF_R_BASE_VINCULO + 100)
    return out + " is ECFIF_R_VINCULO_N(" + std::to_string(code - ECFIF_R_BASE_VINCULO) + ")";
  return out + " is a code the contract does not name";
}

// The results that mean the printer was not reached.
bool no_printer(long long code) {
  return code == ECFIF_R_TRANSMISSAO || code == ECFIF_R_TEMPO_ESGOTADO ||
         code == ECFIF_R_SEM_COMUNICACAO || code == ECFIF_R_ERROS_LINHA;
}

// Why the driver's port does not open (its name, its device, the system's
// reason); empty when it opens. Opened without waiting for carrier and
// closed at once: the driver opens it for itself at its first command.
std::string port_problem(int port) {
  const std::string com = "COM" + std::to_string(port);
  const std::string device = vorn::plat::serial::device_path(port);
  const std::string how = " (name the device with VORNPLAT_" + com + "=PATH or " + com +
                          "= in VORNPLAT.CFG, or pick another port with --port N)";
  if (device.empty()) return "the printer's port " + com + " has no device" + how;
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // A port that opens can still be reported: COM1 on /dev/ttyS0 or COM2 on /dev/ttyS1 counts as
  // the default device and gets a message. Any other device that opens gives the empty text.
  if (fd >= 0) {
    ::close(fd);
    // The computer's own serial port, as no setting named another: with no
    // printer there, each command waits out the driver's time for an answer.
    if (device == "/dev/ttyS" + std::to_string(port - 1))
      return "the printer's port " + com + " is " + device +
             ", the default device: a printer that does not answer there costs each command "
             "its whole wait" +
             how;
    return {};
  }
  return "the printer's port " + com + " is " + device +
         ", which cannot be opened: " + std::strerror(errno) + how;
}

struct Options {
  // -1 stands for not given, here and in port, and main then leaves the library's own value as it
  // is.
  int log_mode = -1;
  int port = -1;
  std::vector<std::string> args;
  std::string script;
};

// Returns 2 so that main can return it directly. Status 2 means a mistake in the command line or
// the script, found before the libraries load; 1 means that loading or running failed.
int usage() {
  std::fprintf(stderr,
               "usage: fiscalhost [--driver NAME] [--log-mode N] [--arg KEY=value]... "
               "[--sign KEY.pem] [--port N] [--reading FILE] SCRIPT\n");
  return 2;
}

// Takes the whole text or nothing: "9a", an empty text and a number outside int give false and
// leave out as it was. Base 0 reads 0x10 as 16 and 010 as 8.
bool parse_int(const char* text, int* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 0);
  if (errno || end == text || *end || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

bool load_libraries() {
  for (int k = 0; k < kLibCount; ++k) {
    std::string error;
    g_libs[k] = dl::open(kLibNames[k], &error);
    if (!g_libs[k]) {
      std::fprintf(stderr, "fiscalhost: cannot load %s (%s): %s\n", kLibNames[k],
                   dl::linux_name(kLibNames[k]).c_str(), error.c_str());
      return false;
    }
  }
  return true;
}

// The common library exports functions that return the address of a hook variable; this finds one
// by name and stores the hook there. Cell is the hook's function pointer type and must match the
// variable. It needs load_libraries first. A null hook is stored like any other, which is how main
// leaves signing out.
template <typename Cell, typename Hook>
bool install(const char* cell_name, Hook hook) {
  auto cell = bind_as<Cell* (*)()>(kCommon, cell_name);
  if (!cell) {
    std::fprintf(stderr, "fiscalhost: %s not found in %s\n", cell_name, kLibNames[kCommon]);
    return false;
  }
  *cell() = hook;
  return true;
}

// Points at memory the driver hands out, so the host does not free it. It is null until main asks
// ECFIF_aponta_nvmem for it, and save_block does nothing until then.
PERSISTMEM_BLOCO* g_block = nullptr;

void save_block() {
  if (!g_block) return;
  const int r = PERSISTMEM_salva_se_alterado(g_block);
  if (r != 0) std::fprintf(stderr, "fiscalhost: saving the driver's block failed: %d\n", r);
}

}  // namespace

// Works in stages whose order matters: options, the check of the whole script, the libraries, the
// lookup of the exports used, hooks and modes, start arguments, the restored block, then the
// calls. A script with a misspelled export or a wrong argument kind is turned down before a
// library is loaded, so it calls nothing.
int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option in last place has no value to take, so it matches none of the option branches and
    // falls through to usage().
    const bool more = i + 1 < argc;
    if (a == "--driver" && more) {
      kLibNames[kDriver] = argv[++i];
    } else if (a == "--log-mode" && more) {
      if (!parse_int(argv[++i], &o.log_mode) || o.log_mode < 0 || o.log_mode > 255) {
        std::fprintf(stderr, "fiscalhost: --log-mode takes a number from 0 to 255, not \"%s\"\n",
                     argv[i]);
        return usage();
      }
    } else if (a == "--arg" && more) {
      o.args.emplace_back(argv[++i]);
    } else if (a == "--sign" && more) {
      g_sign_key = argv[++i];
    } else if (a == "--port" && more) {
      if (!parse_int(argv[++i], &o.port) || o.port < 0) {
        std::fprintf(stderr, "fiscalhost: --port takes a port number (1 for COM1), not \"%s\"\n",
                     argv[i]);
        return usage();
      }
    } else if (a == "--reading" && more) {
      g_reading = argv[++i];
    } else if (!a.empty() && a[0] != '-' && o.script.empty()) {
      o.script = a;
    } else {
      return usage();
    }
  }
  if (o.script.empty()) return usage();
  std::string script_text, script_why;
  if (!vorn::hostscript::read_script(o.script, &script_text, &script_why)) {
    std::fprintf(stderr, "fiscalhost: cannot read the script %s: %s\n", o.script.c_str(),
                 script_why.c_str());
    return 2;
  }
  std::istringstream in(script_text);
  // The whole script is checked before the printer sees anything.
  std::vector<Line> lines;
  {
    std::string text;
    int number = 0;
    // Set instead of returning, so one run reports the bad lines of the whole script.
    bool bad = false;
    while (std::getline(in, text)) {
      ++number;
      if (!text.empty() && text.back() == '\r') text.pop_back();
      Line l;
      l.number = number;
      std::string why;
      if (!parse_line(text, &l, &why)) {
        std::fprintf(stderr, "%s:%d: %s\n", o.script.c_str(), number, why.c_str());
        bad = true;
        continue;
      }
      // A blank or comment line has no name; its number is already counted, so later messages give
      // the true line.
      if (l.name.empty()) continue;
      // crash is a word of the host and not an export, so it skips the table here and the lookup
      // below.
      if (l.name != "crash") {
        const auto it = table().find(l.name);
        if (it == table().end()) {
          std::fprintf(stderr, "%s:%d: %s is not in the host's table\n", o.script.c_str(), number,
                       l.name.c_str());
          bad = true;
          continue;
        }
        // Comes before fits, which has no message for a wrong count; run_typed later indexes the
        // values relying on this equality.
        if (static_cast<int>(l.args.size()) != it->second.script_args) {
          std::fprintf(stderr, "%s:%d: %s takes %d arguments, not %zu\n", o.script.c_str(), number,
                       l.name.c_str(), it->second.script_args, l.args.size());
          bad = true;
          continue;
        }
        if (!it->second.fits(l.args, &why)) {
          std::fprintf(stderr, "%s:%d: %s: %s\n", o.script.c_str(), number, l.name.c_str(),
                       why.c_str());
          bad = true;
          continue;
        }
      }
      lines.push_back(std::move(l));
    }
    if (bad) return 2;
  }
  // Buffered by line even into a file or pipe, so the results printed before a call that dies are
  // already out.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  if (!load_libraries()) return 1;
  // Every bound name comes from the library that exports it.
  std::map<std::string, void*> bound;
  // The exports are all found before the first call, so a name the library lacks stops the run
  // here and not in the middle of a receipt.
  for (const Line& l : lines) {
    if (l.name == "crash" || bound.count(l.name)) continue;
    const Entry& e = table().at(l.name);
    void* fn = bind(e.lib, l.name.c_str());
    if (!fn) {
      std::fprintf(stderr, "fiscalhost: %s is not exported by %s\n", l.name.c_str(),
                   kLibNames[e.lib]);
      return 1;
    }
    bound[l.name] = fn;
  }
  auto tratou = bind_as<int (*)(const char*)>(kDriver, "ECFIF_tratou_argumento");
  auto nvmem = bind_as<ECFIF_nvmem* (*)()>(kDriver, "ECFIF_aponta_nvmem");
  auto fim = bind_as<int (*)()>(kDriver, "ECFIF_fim_protocolo");
  auto log_mode = bind_as<uint8_t* (*)()>(kLog, "FPLOG_aponta_modo");
  auto porta = bind_as<int* (*)()>(kCommon, "ECFIF_aponta_porta_serial");
  if (!tratou || !nvmem || !fim || !log_mode || !porta) {
    std::fprintf(stderr, "fiscalhost: the driver's start entries are missing\n");
    return 1;
  }

  // 1. Hooks and the log mode.
  if (!install<ECFIF_pfunc_aviso>("ECFIF_aponta_pfunc_aviso", &warning_hook) ||
      !install<ECFIF_pfunc_envelope>("ECFIF_aponta_pfunc_envelope", &envelope_hook) ||
      !install<FPCOMMON_pfunc_escalador>("FPCOMMON_aponta_pfunc_escalador", &yield_hook) ||
      !install<ECFIF_pfunc_assina_paf>("ECFIF_aponta_pfunc_assina_paf",
                                       g_sign_key.empty() ? nullptr : &sign_hook)) {
    return 1;
  }
  // The library gives the address of its mode byte and the host writes there; this is done before
  // the start arguments and the calls, so both run under it.
  if (o.log_mode >= 0) *log_mode() = static_cast<uint8_t>(o.log_mode);
  if (o.port >= 0) *porta() = o.port;
  // 2. Start arguments.
  for (const std::string& a : o.args) std::printf("arg %s = %d\n", a.c_str(), tratou(a.c_str()));
  // 3. The driver's block from the last run.
  g_block = reinterpret_cast<PERSISTMEM_BLOCO*>(nvmem());
  char name[64] = {0};
  // Comes before the first script call and the first save_block, so the calls work on what was
  // read back. The answer is printed, and the run goes on whatever it is.
  const int restored = PERSISTMEM_le(g_block);
  std::printf("nvmem %s = %d\n", PERSISTMEM_monta_nome(name, g_block), restored);
  // Said before the first call: a driver whose port does not open answers
  // only with a code, and one whose port nobody answers on waits in silence.
  const std::string problem = port_problem(*porta());
  if (!problem.empty()) std::fprintf(stderr, "fiscalhost: %s\n", problem.c_str());

  int status = 0;
  for (const Line& l : lines) {
    if (l.name == "crash") {
      std::printf("crash\n");
      // SIGKILL runs no exit handlers and flushes no streams, so what is still buffered would be
      // lost. The driver's block stays as the last save_block left it.
      std::fflush(nullptr);
      ::kill(::getpid(), SIGKILL);
      ::pause();
    }
    const Entry& e = table().at(l.name);
    long long result = 0;
    std::string why;
    if (!e.run(bound.at(l.name), describe(l), l.args, &result, &why)) {
      std::fprintf(stderr, "%s:%d: %s\n", o.script.c_str(), l.number, why.c_str());
      status = 1;
      break;
    }
    // Comes before the result is judged, so a call that answers an unexpected code has its changes
    // saved too.
    save_block();
    // Without = n in the script any answer passes. The first mismatch ends the script, so later
    // lines do not run on a state they were not written for.
    if (l.expected && *l.expected != result) {
      std::fprintf(stderr, "%s:%d: %s answered %lld, expected %lld (%s)\n", o.script.c_str(),
                   l.number, describe(l).c_str(), result, *l.expected, result_name(result).c_str());
      if (no_printer(result)) {
        std::fprintf(
            stderr, "fiscalhost: no answer from the printer on COM%d (%s)%s\n", *porta(),
            vorn::plat::serial::device_path(*porta()).c_str(),
            problem.empty() ? ": is the printer on that line, on and connected?" : " (see above)");
      }
      status = 1;
      break;
    }
  }
  // Reached after a failed step as well, because the loop breaks instead of returning: the
  // protocol is ended, the block saved once more and the totals printed.
  std::printf("ECFIF_fim_protocolo() = %d\n", fim());
  save_block();
  std::printf("envelope %ld/%ld/%ld, yields %ld, warnings %ld, signatures %ld\n", g_counts.begins,
              g_counts.ends, g_counts.releases, g_counts.yields, g_counts.warnings,
              g_counts.signatures);
  // Tested after fim, so brackets opened or closed by that last call count too. One begin without
  // its end leaves 1 here and turns the exit status to 1, even when the results all matched.
  if (g_counts.depth != 0) {
    std::fprintf(stderr, "fiscalhost: an envelope bracket was left open (%ld begins, %ld ends)\n",
                 g_counts.begins, g_counts.ends);
    status = 1;
  }
  return status;
}
