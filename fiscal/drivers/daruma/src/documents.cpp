// The text lines of a linked document or a management report, the report
// itself, the closing of the non-fiscal receipt, the X readings that open a
// report, the Z with the wait for the printer, and the constant answers
// around the end of the day. The pending
// lines live in the persistent block and are sent in one command; the field
// never holds more than 480 characters.
#include <cstring>
#include <string>

#include "driver.hpp"
#include "vorn/drv/texts.hpp"
#include "vorn/clocklib.h"
#include "vorn/memcap.h"

namespace fpdr {

namespace {

constexpr char kSep = static_cast<char>(0xFF);
constexpr char kDc4 = 0x14;
constexpr char kSo = 0x0E;
// Bound for every read of the pending field. imprime_linha stops one short of it, at 479 with the
// ending NUL counted.
constexpr std::size_t kMaxPending = 480;
// Room for the longest pending text, 480 characters, plus the separator and the NUL that
// dispara_impressao_linhas adds.
constexpr int kWorkArea = 682;
constexpr const char* kReportIndexFile = "VRELATG.TMP";

// The pending lines as the block holds them, ended at the field.
std::size_t pending_length() {
  const char* p = block().pendentes;
  // strnlen, because the block may come back from the host without a NUL in this field.
  return strnlen(p, kMaxPending);
}

void clear_pending() { std::memset(block().pendentes, 0, sizeof block().pendentes); }

// True while dispara_impressao_linhas is talking to the printer. The pending field must stay as it
// is until the command is answered.
bool g_sending = false;

// First character of register 056, read to learn which document the printer has open. The callers
// act on '2' (non-fiscal receipt), '3' (linked document) and '4' (management report).
int digit_056(char* digit) { return le_registro(digit, 1, "056", 0); }

}  // namespace

// A call that comes back in from a host hook while it sends does nothing.
int dispara_impressao_linhas() {
  if (g_sending) return 0;
  const std::size_t n = pending_length();
  // With nothing pending the printer is not asked for anything, so closings can call this
  // unconditionally.
  if (n == 0) return 0;
  g_sending = true;
  void* area = nullptr;
  int r = 0;
  if (!MEMCAP_alocou(&area, kWorkArea)) {
    r = 44;
  } else {
    char digit = 0;
    r = digit_056(&digit);
    if (r == 0) {
      // The same text goes out as 'F' 213 in a linked document and as 'F' 231 in a report. With
      // any other document open there is no command for it and the answer is 24.
      const int sub = digit == '3' ? 213 : digit == '4' ? 231 : 0;
      if (sub == 0) {
        r = 24;
      } else {
        char* text = static_cast<char*>(area);
        std::memcpy(text, block().pendentes, n);
        text[n] = kSep;
        text[n + 1] = '\0';
        r = FPDARUMA_exec_argum('F', sub, text);
        // The lines are dropped only once the printer has taken them. On failure they stay in the
        // block, and the caller decides whether to discard them.
        if (r == 0) clear_pending();
      }
    }
    MEMCAP_libera(&area);
  }
  g_sending = false;
  return r;
}

namespace {

// One pending line: DC4 (SO expanded), at most the columns of text, LF;
// the lines are sent first when the new one would take the field past 479.
int imprime_linha(const char* text, bool expanded) {
  const int columns = colunas();
  if (columns <= 0) return 2;
  char folded[64];
  // A null text gives an empty line, which still takes two characters in the field: the mode byte
  // and the LF.
  copia_texto_host(folded, text ? text : "", columns);
  const std::size_t add = std::strlen(folded);
  // The 3 stands for the mode byte, the LF and the NUL. With 48 columns a full line takes 50
  // characters: at 400 pending the sum is 451 and the line is added; at 450 it is 501, so the nine
  // waiting lines are sent first.
  if (pending_length() + add + 3 > kMaxPending - 1) {
    const int r = dispara_impressao_linhas();
    if (r != 0) {
      log(kLogData, "dispara_impressao_linhas(), tratado como OK.");
      // A failed send loses the waiting lines but not the new one, which is still stored below.
      // Without this the full field would refuse every later line.
      clear_pending();
    }
  }
  // Measured again, because the send above normally emptied the field.
  std::size_t at = pending_length();
  // A re-entered send may have left lines: the field is never passed.
  if (at + add + 2 > kMaxPending) return 0;
  char* p = block().pendentes;
  p[at++] = expanded ? kSo : kDc4;
  std::memcpy(p + at, folded, add);
  at += add;
  p[at++] = '\n';
  p[at] = '\0';
  // Tells the host that the persistent block changed, so that lines not yet printed are saved with
  // it.
  nvmem().flags |= ECFIF_NVMEM_ALTERADO;
  return 0;
}

// Sends the pending lines before a closing; a failure drops them.
void envia_pendentes_antes_de_fechar() {
  const int r = dispara_impressao_linhas();
  if (r != 0) {
    log(kLogData, "dispara_impressao_linhas()=%d, tratado como OK.", r);
    clear_pending();
  }
}

// A closing command and the state re-check of its failure.
int fecha_documento(int sub, const char* name, int remembered) {
  // The number passed in is the one under which this closing is registered with
  // register_repeatable. It is cleared at the start and set again only when the closing really
  // failed, so a finished closing is not repeated.
  set_remembered(0);
  // The text has to go out while the document is still open, since the send picks its command by
  // the open document.
  envia_pendentes_antes_de_fechar();
  const int r = FPDARUMA_exec_argum('F', sub, nullptr);
  log(kLogData, "%s()=%d.", name, r);
  if (r == 0) {
    set_doc_state(0);
    return 0;
  }
  // A failed command does not prove that the document is still open: the answer may have been lost
  // after the printer closed it. States 1 and 2 therefore count as closed. The initial 0 matches
  // neither.
  uint8_t state = 0;
  ECFIF_le_estado_do_ecf(&state);
  if (state == 1 || state == 2) {
    log(kLogData, "%s()=%d, tratado como OK.", name, r);
    set_doc_state(0);
    return 0;
  }
  set_remembered(remembered);
  return r;
}

// The first byte of a message record says whether it is in use (fim_cnf skips a 0), and the text
// follows it. The read stops at 49 characters, so a record without a NUL is still bounded.
std::string record_text(const uint8_t* record) {
  return std::string(reinterpret_cast<const char*>(record + 1),
                     strnlen(reinterpret_cast<const char*>(record + 1), 49));
}

// Joins the message lines into one argument ended by the separator. Null texts are skipped, so a
// call with none sends the separator alone.
int cnf_fechamento(const char* const texts[8]) {
  std::string arg;
  const int columns = colunas();
  for (int i = 0; i < 8; ++i) {
    const char* text = texts[i];
    if (columns == 0 || !text) continue;
    int room = columns;
    if (*text == '!') {
      arg.push_back(kSo);
      ++text;
      // Expanded characters take two columns each. On a 48-column printer "!TOTAL" becomes SO,
      // "TOTAL" and LF, cut at 24 characters instead of 48.
      room = columns / 2;
    }
    char folded[64];
    copia_texto_host(folded, text, room);
    arg += folded;
    // Only a line shorter than its room gets an LF; one that fills the room is followed directly
    // by the next text.
    if (static_cast<int>(std::strlen(folded)) < room) arg.push_back('\n');
  }
  arg.push_back(kSep);
  int r = FPDARUMA_exec_argum('F', 226, arg.c_str());
  if (r == 1) r = FPDARUMA_exec_argum('F', 229, arg.c_str());
  return r;
}

// Closes the non-fiscal receipt with the message lines kept in the block. Those lines and the
// document state are reset only on success, so a repeat under number 4 finds the same texts.
int fim_cnf() {
  set_remembered(0);
  // inicia_cnf sends nothing for kinds up to 2, so for them there is nothing to close on the
  // printer and only the driver's own state is reset.
  if (tipo_cnf() > 2) {
    // The strings own the texts that the pointer array refers to, so both must live until
    // cnf_fechamento returns.
    std::string lines[8];
    const char* texts[8] = {};
    for (int i = 0; i < 8; ++i) {
      const uint8_t* rec = block().publicidade[i];
      if (rec[0] == 0) continue;
      lines[i] = record_text(rec);
      texts[i] = lines[i].c_str();
    }
    const int r = cnf_fechamento(texts);
    log(kLogData, "fim_cnf()=%d.", r);
    if (r != 0) {
      uint8_t state = 0;
      ECFIF_le_estado_do_ecf(&state);
      if (state != 1 && state != 2) {
        set_remembered(4);
        return r;
      }
      log(kLogData, "fim_cnf()=%d, tratado como OK.", r);
    }
  }
  vorn::drv::limpa_linhas_mensagem(block().publicidade, 8);
  set_doc_state(0);
  return 0;
}

// Lines left from an earlier document are discarded before anything is sent, otherwise they would
// print in the new report. A negative index is refused before that and leaves them alone.
int c85_abrir_relatorio(int index) {
  log(kLogTrace, "c85_abrir_relatorio(%d)", index);
  if (index < 0) return 2;
  clear_pending();
  char digit = 0;
  int r = digit_056(&digit);
  if (r != 0) return r;
  // The receipt must be closed first; if that fails, its result is returned and no report is
  // opened.
  if (digit == '2') {
    r = fim_cnf();
    if (r != 0) return r;
  }
  char arg[4];
  // Two digits and a NUL: index 7 gives "07" and 123 gives "23".
  std::snprintf(arg, sizeof arg, "%02d", index % 100);
  return FPDARUMA_exec_argum('F', 230, arg);
}

// Opens the report whose index is in the index file, or the configured one when the file gives
// none.
int abre_relatorio() {
  const int cell = cfg().tipo_relger;
  int index = cell;
  int from_file = 0;
  log(kLogData, "relatger.c,%d:%s.", 18, "inicio");
  if (vorn::drv::le_indice_relatorio(kReportIndexFile, 2, &from_file) == 1) index = from_file;
  int r = c85_abrir_relatorio(index);
  log(kLogTrace, "abre_relatorio(%d)=%d.", index, r);
  // Result 2 means the index was refused. With 1 configured and 7 in the file, a refusal of 7
  // leads to one more try with 1. When both are equal a second try would be pointless.
  if (r == 2 && index != cell) {
    r = c85_abrir_relatorio(cell);
    log(kLogData, "assume padrao: abre_relatorio(%d)=%d.", cell, r);
  }
  if (r == 1 || r == 16) {
    log(kLogData, "abre_relatorio()=%d, tratado como OK.", r);
    r = 0;
  }
  log(kLogData, "relatger.c,%d:%s.", 49, r == 0 ? "ok" : "falhou");
  return r;
}

// Only a failure to open the day is returned and remembered for repetition. Once the day is open,
// a report that does not open is just logged, because repeating the whole call would open the day
// again.
int abre_com_relat() {
  log(kLogTrace, "abre_com_relat()");
  set_remembered(0);
  log(kLogData, "abre_rel.c,%d:%s.", 13, "inicio");
  int r = ECFIF_abre();
  if (r != 0) {
    set_remembered(3);
    return r;
  }
  r = abre_relatorio();
  if (r != 0) log(kLogData, "abre_com_relat()=%d, tratado como OK.", r);
  log(kLogData, "abre_rel.c,%d:%s.", 30, "fim");
  return 0;
}

// The X reading decides the result. The report comes after it, and its failure is only logged
// since the reading is already printed.
int leitura_x_com_relat() {
  log(kLogData, "leit_x_r.c,%d:%s.", 12, "inicio");
  const int r = ECFIF_leitura_x();
  if (r != 0) return r;
  const int rel = abre_relatorio();
  if (rel != 0) log(kLogData, "abre_com_relat()=%d, tratado como OK.", rel);
  log(kLogData, "leit_x_r.c,%d:%s.", 26, "fim");
  return 0;
}

// Empty lines in a linked document or a report; with n of 0 or less, eight
// of them, sent at once, and the paper cut where the printer has a cutter.
int espaceja(int n) {
  log(kLogEntries, "espaceja(%d)...", n);
  uint8_t state = 0;
  ECFIF_le_estado_do_ecf(&state);
  // Outside the two states that accept text lines the call succeeds without doing anything.
  if (state != 5 && state != 9) {
    log(kLogData, "espaceja(%d), tratado como OK.", n);
    return 0;
  }
  const int lines = n <= 0 ? 8 : n;
  for (int i = 0; i < lines; ++i) imprime_linha(nullptr, false);
  if (n <= 0) {
    // The blank lines must reach the printer before the cut, or they would come out on the next
    // piece of paper. With a positive n they stay pending.
    envia_pendentes_antes_de_fechar();
    if (cfg().guilhotina) {
      const int model = cfg().modelo;
      // Models 3 to 7 (FS700 and MACH) get the argument "1", the others none. A failed cut is
      // logged and does not change the result.
      const int r = FPDARUMA_exec_argum('N', 202, model >= 3 && model <= 7 ? "1" : nullptr);
      if (r != 0) log(kLogData, "aciona_guilhotina()=%d, tratado como OK.", r);
    }
  }
  log(kLogResults, "espaceja(%d)=%d.", n, 0);
  return 0;
}

int constant(const char* name, int result) {
  log(kLogTrace, "%s()", name);
  return result;
}

// Runs during static initialisation; the bool exists only to carry the calls. The numbers must
// match those given to set_remembered: 1 and 2 in the two fecha_documento calls, 3 in
// abre_com_relat, 4 in fim_cnf.
const bool g_registered = (register_repeatable(1, [] { return ECFIF_fim_relat(); }),
                           register_repeatable(3, [] { return ECFIF_abre_com_relat(); }),
                           register_repeatable(4, [] { return ECFIF_fim_cnf(); }),
                           register_repeatable(2, [] { return ECFIF_fim_cnf_vinc(); }), true);

}  // namespace

}  // namespace fpdr

using namespace fpdr;

extern "C" {

// A result of 0 means the line was accepted into the pending field, not that it was printed.
// Errors of the later send appear only in the log.
ECFIF_API int VR_STDCALL ECFIF_imprime_linha(const char* texto) {
  return guarded(kNoBuffers, [&] {
    const int r = imprime_linha(texto, false);
    log(kLogData, "imprime_linha(%s)=%d.", vorn::drv::or_null(texto), r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_imprime_expandido(const char* texto) {
  return guarded(kNoBuffers, [&] {
    const int r = imprime_linha(texto, true);
    log(kLogData, "imprime_expandido(%s)=%d.", vorn::drv::or_null(texto), r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_espaceja(int n) {
  return guarded(kNoBuffers, [&] { return espaceja(n); });
}

ECFIF_API int VR_STDCALL ECFIF_fim_cnf(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "fim_cnf()");
    return fim_cnf();
  });
}

ECFIF_API int VR_STDCALL FPDARUMA_cnf_fechamento(const char* t1, const char* t2, const char* t3,
                                                 const char* t4, const char* t5, const char* t6,
                                                 const char* t7, const char* t8) {
  return guarded(kNoBuffers, [&] {
    const char* texts[8] = {t1, t2, t3, t4, t5, t6, t7, t8};
    return cnf_fechamento(texts);
  });
}

ECFIF_API int VR_STDCALL ECFIF_fim_relat(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "fim_relat()");
    return fecha_documento(232, "fim_relat", 1);
  });
}

ECFIF_API int VR_STDCALL ECFIF_abre_relatorio(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "abre_relatorio()");
    return abre_relatorio();
  });
}

ECFIF_API int VR_STDCALL ECFIF_c85_abrir_relatorio(int indice) {
  return guarded(kNoBuffers, [&] { return c85_abrir_relatorio(indice); });
}

ECFIF_API int VR_STDCALL ECFIF_abre_com_relat(void) {
  return guarded(kNoBuffers, [] { return abre_com_relat(); });
}

ECFIF_API int VR_STDCALL ECFIF_leitura_x_com_relat(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "leitura_x_com_relat()");
    return leitura_x_com_relat();
  });
}

ECFIF_API int VR_STDCALL ECFIF_leit_x_troca1(void) {
  log(kLogTrace, "leit_x_troca1()");
  return ECFIF_leitura_x();
}

ECFIF_API int VR_STDCALL ECFIF_leit_x_troca2(void) {
  log(kLogTrace, "leit_x_troca2()");
  return ECFIF_leitura_x();
}

ECFIF_API int VR_STDCALL FPDARUMA_leitura_x_pela_serial(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "leitura_x_pela_serial()");
    return FPDARUMA_exec_argum('F', 235, "1");
  });
}

ECFIF_API int VR_STDCALL ECFIF_pode_ler_rz(void) { return constant("pode_ler_rz", 1); }

ECFIF_API int VR_STDCALL ECFIF_pode_ler_dados_antes_da_rz(void) {
  return constant("pode_ler_dados_antes_da_rz", 1);
}

ECFIF_API int VR_STDCALL ECFIF_inicio_nao_icms(void) { return constant("inicio_nao_icms", 15); }

// There is nothing left to wait for here: reducao_z polls the printer itself before it returns.
ECFIF_API int VR_STDCALL ECFIF_espera_terminar_reducao(void) {
  return constant("espera_terminar_reducao", 0);
}

}  // extern "C"

// ---------------------------------------------------------------------------
// The non-fiscal receipt and the linked documents.

namespace fpdr {

namespace {

void clear_consumer() {
  Block& b = block();
  std::memset(b.consumidor1, 0, sizeof b.consumidor1);
  std::memset(b.consumidor2, 0, sizeof b.consumidor2);
  std::memset(b.consumidor3, 0, sizeof b.consumidor3);
  vorn::drv::mark_block_changed();
}

// Copies at most size - 1 characters, so a field the host restored without a NUL is not read past
// its end.
std::string stored_line(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size - 1));
}

// Returns a pointer into the caller's text, past the leading zeros: "00150" gives "150" and "000"
// gives the empty text. The text must not be null.
const char* significant_digits(const char* text) {
  while (*text == '0') ++text;
  return text;
}

// A number text zero-filled to its width; false when its significant
// digits do not fit, or it holds anything but digits.
bool zero_field(std::string& out, const char* text, std::size_t width) {
  if (!text) return false;
  const char* s = significant_digits(text);
  const std::size_t n = std::strlen(s);
  if (n > width || std::strspn(s, "0123456789") != n) return false;
  // Appends only after all checks, so a refusal leaves out untouched. For width 11, "00150"
  // becomes "00000000150"; an empty text becomes eleven zeros.
  out.append(width - n, '0');
  out.append(s, n);
  return true;
}

int inicia_cnf(int kind, const char* l1, const char* l2, const char* l3) {
  // Stored before anything is sent, whatever the result, because fim_cnf later uses the kind to
  // decide whether the printer has a receipt to close.
  std::memcpy(block().tipo_cnf, &kind, sizeof kind);
  vorn::drv::mark_block_changed();
  if (kind <= 2) {
    log(kLogData, "inicia_cnf(%u), tratado como OK.", static_cast<unsigned>(kind));
    set_doc_state(1);
    set_day_state(2);
    return 0;
  }
  const std::string arg = formata_consumidor(l1, l2, l3);
  const int r = FPDARUMA_exec_argum('F', 219, arg.c_str());
  log(kLogData, "inicia_cnf(%u,%s,%s,%s)=%d.", static_cast<unsigned>(kind), vorn::drv::or_null(l1),
      vorn::drv::or_null(l2), vorn::drv::or_null(l3), r);
  if (r == 0) {
    // The consumer lines are now printed and must not appear on the next document. Payments queued
    // before this receipt are forgotten too. A failed opening keeps both for another try.
    clear_consumer();
    block().vinculados = 0;
    std::memset(block().fila, 0, sizeof block().fila);
    set_doc_state(1);
    set_day_state(2);
  }
  return r;
}

int registra_em_cnf(int totalizer, const char* value) {
  // The null test has to come before significant_digits, which reads the text at once.
  if (totalizer < 1 || totalizer > 20 || !value) return 2;
  if (*significant_digits(value) == '\0') {
    log(kLogData, "registra_em_cnf() com valor zero, tratado como OK.");
    return 0;
  }
  std::string arg;
  // Stays 2 when zero_field refuses the value, so a bad number is answered without sending.
  int r = 2;
  if (totalizer <= 2) {
    if (zero_field(arg, value, 11)) {
      arg.push_back(kSep);
      // Totalizers 1 and 2 have commands of their own, so their number is not part of the
      // argument: only the value and the separator are sent.
      r = FPDARUMA_exec_argum('F', totalizer == 1 ? 227 : 236, arg.c_str());
    }
  } else {
    char head[4];
    std::snprintf(head, sizeof head, "%02d", totalizer);
    arg = head;
    if (zero_field(arg, value, 11)) {
      // Totalizer 5 with "1250" gives "05", "00000001250", "1" and eleven zeros, 25 characters in
      // all.
      arg += "1" + std::string(11, '0');
      r = FPDARUMA_exec_argum('F', 220, arg.c_str());
    }
  }
  log(kLogData, "registra_em_cnf(%u,%s)=%d.", static_cast<unsigned>(totalizer), value, r);
  return r;
}

int cnfcd_abertura(int form, int count, const char* coo, const char* value, const char* l1,
                   const char* l2, const char* l3) {
  if (form < 1 || form > 20 || count < 1 || count > 99) return 2;
  char head[8];
  std::snprintf(head, sizeof head, "%02d%02d", form, count);
  std::string arg = head;
  // The fixed part is 22 characters. Form 2, count 1, COO "123" and value "5000" give "0201",
  // "000123" and "000000005000", followed by the consumer lines.
  if (!zero_field(arg, coo, 6) || !zero_field(arg, value, 12)) return 2;
  arg += formata_consumidor(l1, l2, l3);
  const int r = FPDARUMA_exec_argum('F', 212, arg.c_str());
  // coo and value are logged as they are, because zero_field has already refused null for both.
  log(kLogData, "cnfcd_abertura(%u,%u,%s,%s,%s)=%d.", static_cast<unsigned>(form),
      static_cast<unsigned>(count), coo, value, vorn::drv::or_null(l1), r);
  return r;
}

// The queue newest first: a refusal that says the payment cannot be linked
// (1) drops it and tries the next; any other failure keeps it.
int cnf_vinculado() {
  clear_pending();
  Block& b = block();
  const std::string l1 = stored_line(b.consumidor1, sizeof b.consumidor1);
  const std::string l2 = stored_line(b.consumidor2, sizeof b.consumidor2);
  const std::string l3 = stored_line(b.consumidor3, sizeof b.consumidor3);
  while (linked_count() > 0) {
    const int at = linked_count() - 1;
    LinkedRecord& rec = b.fila[at];
    int32_t form = 0;
    std::memcpy(&form, rec.forma, sizeof form);
    const std::string coo(rec.coo, strnlen(rec.coo, sizeof rec.coo - 1));
    const std::string value(rec.valor, strnlen(rec.valor, sizeof rec.valor - 1));
    const int r =
        cnfcd_abertura(form, 1, coo.c_str(), value.c_str(), l1.c_str(), l2.c_str(), l3.c_str());
    // Result 19 drops the payment just as 1 does. On other failures the record stays at the end of
    // the queue, where the next call starts with it.
    if (r != 0 && r != 1 && r != 19) return r;
    // The record is wiped and the count lowered before the next round, since the loop takes its
    // position from the count. A linked payment leaves the queue the same way as a refused one.
    std::memset(&rec, 0, sizeof rec);
    b.vinculados = static_cast<uint8_t>(at);
    vorn::drv::mark_block_changed();
    if (r == 0) {
      clear_consumer();
      return 0;
    }
  }
  // The queue was empty or every payment in it was refused. The consumer lines are kept in that
  // case.
  return 1;
}

}  // namespace

}  // namespace fpdr

extern "C" {

ECFIF_API int VR_STDCALL FPDARUMA_inicia_cnf(int tipo, const char* linha1, const char* linha2,
                                             const char* linha3) {
  return guarded(kNoBuffers, [&] { return inicia_cnf(tipo, linha1, linha2, linha3); });
}

ECFIF_API int VR_STDCALL ECFIF_inicia_cnf(int indice) {
  return guarded(kNoBuffers, [&] {
    log(kLogTrace, "inicia_cnf(%d)", indice);
    const Block& b = block();
    const std::string l1 = stored_line(b.consumidor1, sizeof b.consumidor1);
    const std::string l2 = stored_line(b.consumidor2, sizeof b.consumidor2);
    const std::string l3 = stored_line(b.consumidor3, sizeof b.consumidor3);
    return inicia_cnf(indice, l1.c_str(), l2.c_str(), l3.c_str());
  });
}

ECFIF_API int VR_STDCALL FPDARUMA_registra_em_cnf(int totalizador, const char* valor) {
  return guarded(kNoBuffers, [&] { return registra_em_cnf(totalizador, valor); });
}

ECFIF_API int VR_STDCALL ECFIF_registra_em_cnf(int totalizador, const char* valor) {
  return guarded(kNoBuffers, [&] {
    log(kLogData, "registra_em_cnf()...");
    return registra_em_cnf(totalizador, valor);
  });
}

ECFIF_API int VR_STDCALL FPDARUMA_cnfcd_abertura(int forma, int quantidade, const char* coo,
                                                 const char* valor, const char* linha1,
                                                 const char* linha2, const char* linha3) {
  return guarded(kNoBuffers, [&] {
    return cnfcd_abertura(forma, quantidade, coo, valor, linha1, linha2, linha3);
  });
}

ECFIF_API int VR_STDCALL ECFIF_cnf_vinculado(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "cnf_vinculado()");
    return cnf_vinculado();
  });
}

ECFIF_API int VR_STDCALL ECFIF_fim_cnf_vinc(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "fim_cnf_vinc()");
    return fecha_documento(214, "fim_cnf_vinc", 2);
  });
}

ECFIF_API int VR_STDCALL FPDARUMA_cnfcd_reimpressao(void) {
  return guarded(kNoBuffers, [] { return FPDARUMA_exec_argum('F', 217, nullptr); });
}

ECFIF_API int VR_STDCALL ECFIF_copia_de_cnf_vinculado(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "copia_de_cnf_vinculado()");
    return FPDARUMA_exec_argum('F', 217, nullptr);
  });
}

ECFIF_API int VR_STDCALL FPDARUMA_cnfcd_segunda_via(void) {
  return guarded(kNoBuffers, [] { return FPDARUMA_exec_argum('F', 216, nullptr); });
}

}  // extern "C"

// ---------------------------------------------------------------------------
// The Z reduction, with the clock moved towards the computer's, and the
// wait for the printer to finish it.

namespace fpdr {

namespace {

constexpr int kZPolls = 1950;

int six_digits(const char* d) {
  int v = 0;
  // Reads exactly six characters and takes anything that is not a digit as 0.
  for (int i = 0; i < 6; ++i) v = v * 10 + (d[i] >= '0' && d[i] <= '9' ? d[i] - '0' : 0);
  return v;
}

int next_coo(int coo) {
  // The counter has six digits and skips 0: 999999 is followed by 1.
  const int n = (coo + 1) % 1000000;
  return n == 0 ? 1 : n;
}

// The COO-in file for the day after the Z: 026 + 1 twice. A file that
// cannot be written is logged and the Z goes on.
int grava_cooin_z() {
  char digits[7] = {};
  const int r = le_registro(digits, 6, "026", 0);
  if (r != 0) return r;
  char text[16];
  // A register of 000120 writes "122", and 999998 writes "1".
  std::snprintf(text, sizeof text, "%d", next_coo(next_coo(six_digits(digits))));
  const int w =
      vorn::drv::grava_buffer_em_arquivo(kCooInFile, text, static_cast<int>(std::strlen(text)));
  if (w != 0) log(kLogData, "gr(%s,%s)=%d.", kCooInFile, text, w);
  return 0;
}

// The printer's clock moved towards the computer's by at most 293 s when
// they differ by more than 60 s; the 12 characters of 'F' 234.
int reduz_ajustando_relogio(char arg[13]) {
  int r = ECFIF_le_relogio();
  if (r != 0) return r;
  // The register bytes 0 to 6 are read below, so a shorter reply is refused with 30.
  if (st().copy_length < 7) return 30;
  const uint8_t* c = st().copy;
  uint8_t ecf[6] = {c[0], c[1], c[3], c[4], c[5], c[6]};
  uint8_t cpu[6] = {};
  CLOCKLIB_le(cpu);
  // Positive when the printer is behind the computer. Being 400 s behind moves the clock forward
  // by 293 s, 90 s behind moves it by 90, and 45 s leaves it alone.
  const long d = static_cast<long>(CLOCKLIB_calc_momento(cpu)) - CLOCKLIB_calc_momento(ecf);
  log(kLogData,
      "ECF: %2x/%02x/%02x %2x:%02x:%02x    CPU: %2x/%02x/%02x %2x:%02x:%02x    "
      "Diferenca:%7ld segundos",
      ecf[0], ecf[1], ecf[2], ecf[3], ecf[4], ecf[5], cpu[0], cpu[1], cpu[2], cpu[3], cpu[4],
      cpu[5], d);
  if (d < -60) vorn::drv::subtrai_segundos_bcd(ecf, static_cast<int>(-d < 293 ? -d : 293));
  if (d > 60) vorn::drv::soma_segundos_bcd(ecf, static_cast<int>(d < 293 ? d : 293));
  // The bytes are BCD, so printing them in hexadecimal gives the decimal digits.
  std::snprintf(arg, 13, "%02X%02X%02X%02X%02X%02X", ecf[0], ecf[1], ecf[2], ecf[3], ecf[4],
                ecf[5]);
  return 0;
}

// Repeatable under number 8, which is set on each failure up to and including the command itself.
// Once the command counts as done the call returns 0, even if the wait runs out.
int reducao_z() {
  log(kLogTrace, "ECFIF_reducao_z()");
  set_remembered(0);
  log(kLogData, "redu_z.c,%d:%s.", 30, "inicio");
  int r = grava_cooin_z();
  if (r != 0) {
    set_remembered(8);
    return r;
  }
  char arg[16] = {};
  if (!cfg().acerta_relogio) {
    char clock[15] = {};
    r = le_registro(clock, 14, "066", 0);
    if (r == 0) r = le_status();
    if (r != 0) {
      set_remembered(8);
      return r;
    }
    // DDMMYYYYhhmmss without the century.
    std::memcpy(arg, clock, 4);
    // Characters 0-3 and 6-13 of the register make the 12 that the command takes; the zeroed array
    // supplies the NUL.
    std::memcpy(arg + 4, clock + 6, 8);
    r = FPDARUMA_exec_argum('F', 234, arg);
    log(kLogTrace, "reducao_z()=%d.", r);
  } else {
    r = le_status();
    if (r != 0) {
      set_remembered(8);
      return r;
    }
    r = reduz_ajustando_relogio(arg);
    if (r == 0) r = FPDARUMA_exec_argum('F', 234, arg);
    log(kLogData, "reduz_ajustando_relogio()=%d.", r);
  }
  if (r != 0 && r != 11 && r != 18 && r != 37) {
    log(kLogData, "redu_z.c,%d:%s.", 104, "falhou");
    set_remembered(8);
    return r;
  }
  if (r != 0) log(kLogData, "reducao_z()=%d, tratado como OK.", r);
  Block& b = block();
  // Done before the wait, so the queue is empty and the day closed in the driver's records even
  // when the printer is never seen to finish.
  b.vinculados = 0;
  std::memset(b.fila, 0, sizeof b.fila);
  vorn::drv::mark_block_changed();
  set_day_state(0);
  log(kLogData, " dia mudou!");
  vorn::drv::retardo(16);
  for (int poll = 0; poll < kZPolls; ++poll) {
    // A status that cannot be read counts as not finished, like '1' or '3' in position 3, and the
    // poll goes on.
    if (le_status() == 0 && status_char(3) != '1' && status_char(3) != '3') {
      log(kLogData, "redu_z.c,%d:%s.", 114, "terminou");
      const int pending = b.verao_pendente;
      if (pending == 1 || pending == 2) {
        // A summer-time change held back until now is made after the Z: 1 enters it, 2 leaves it.
        // The mark is cleared only on success, and a failure does not alter the result of the Z.
        if ((pending == 1 ? ECFIF_entra_verao() : ECFIF_sai_verao()) == 0) set_verao_pendente(0);
      }
      return 0;
    }
    vorn::drv::retardo(4);
  }
  log(kLogData, "redu_z.c,%d:%s.", 137, "sem fim");
  return 0;
}

// Answers 0 only when the status was read, the driver has no day open and one of the listed status
// characters confirms it. A printer that does not answer gives 1, so a communication fault does
// not block the Z.
int pode_reduzir() {
  const int r = le_status();
  int answer = 1;
  if (r == 0 && !day_opened()) {
    const char s3 = status_char(3), s4 = status_char(4);
    if (s3 == '0' || s3 == '2' || s4 == '8' || s4 == 'A' || s4 == 'B') answer = 0;
  }
  log(kLogData, "pode_reduzir=%d.", answer);
  return answer;
}

const bool g_z_registered = (register_repeatable(8, [] { return ECFIF_reducao_z(); }), true);

}  // namespace

}  // namespace fpdr

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_reducao_z(void) {
  return guarded(kNoBuffers, [] { return reducao_z(); });
}

ECFIF_API int VR_STDCALL ECFIF_rz_sem_esperar(void) { return ECFIF_reducao_z(); }

ECFIF_API int VR_STDCALL ECFIF_reducao_z_com_relat(void) {
  return guarded(kNoBuffers, [] {
    log(kLogData, "redu_z_r.c,%d:%s.", 12, "inicio");
    const int r = reducao_z();
    if (r != 0) return r;
    // reducao_z has already waited for the printer, so the report is asked for after the Z. Its
    // failure is logged only: returning it would suggest that the Z had failed.
    const int rel = abre_relatorio();
    if (rel != 0) log(kLogData, "reducao_z_com_relat()=%d, tratado como OK.", rel);
    log(kLogData, "redu_z_r.c,%d:%s.", 26, "fim");
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_pode_reduzir(void) {
  return guarded(1, [] { return pode_reduzir(); });
}

}  // extern "C"
