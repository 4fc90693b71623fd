// The core of the driver: its process state and binding of the shared
// routines, the framework's function registry, the configuration, the
// result mapping, the model table and detection, and the status reads.
#include <cstdarg>
#include <cstdio>

#include "driver.hpp"
#include "vorn/drv/texts.hpp"
#include "vorn/drv/vendorframe.hpp"
#include "vorn/ecfif.h"
#include "vorn/fplog.h"
#include "vorn/libslots.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/serialport.h"

namespace fpdd {

namespace {

// One copy serves the whole process: st() returns a reference to it, so the return mapping here
// and the coupon operations see each other's changes at once.
State g_state;
Settings g_settings;
LIBSLOTS* g_registry = nullptr;
// A non-null entry takes precedence over the framework's own function for that slot. The array
// starts out all null, so lookups go to the library until substitui_funcao fills an entry.
void* g_substitutes[kRegistrySlots] = {};

}  // namespace

State& st() { return g_state; }
Settings& settings() { return g_settings; }

// Assigning fresh objects puts each member back to its default without moving the objects, so
// pointers into g_settings, such as the item maximum bound by coupon.cpp, stay valid.
void reset_process_state() {
  g_state = State{};
  g_settings = Settings{};
  libera_cache();
  reset_block_state();
}

// The static flag makes later calls return at once, so the routines are bound a single time even
// though the start-up initializer below and other callers may both get here.
void bind_common() {
  static bool bound = false;
  if (bound) return;
  vorn::drv::bind_to_fplog(
      {.data = kLogData, .trace = kLogEntries, .pause = kLogTrace, .binding = kLogDetails},
      unit_cell(), block_flags());
  bound = true;
}

namespace {
// The shared routines are usable from the first call of any entry.
const bool g_bound = (bind_common(), true);
}  // namespace

void log_always(const char* format, ...) {
  const auto& b = vorn::drv::binding();
  // With no log routine bound, the call ends before any formatting.
  if (!b.log_line) return;
  char line[512];
  va_list ap;
  va_start(ap, format);
  // vsnprintf writes at most 511 characters and the terminator, so a longer message is cut rather
  // than overrunning the buffer.
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  b.log_line(line);
}

// ---- Binding -------------------------------------------------------------

int pega_funcao_daruma(void** function, int slot) {
  // The range test must come before the index. A substituted slot is answered here without
  // touching g_registry, so it does not depend on the framework library.
  if (slot >= 0 && slot < kRegistrySlots && g_substitutes[slot]) {
    *function = g_substitutes[slot];
    return 0;
  }
  // A slot without a row passes a null name on, so the lookup then has the slot number alone to go
  // by.
  const SlotRow* row = slot_row(slot);
  return vorn::drv::pega_funcao_fabricante(function, &g_registry, kRegistrySlots, "DRM1",
                                           "DarumaFrameWork.dll", slot, row ? row->name : nullptr);
}

// Passing null removes a substitute and sends the slot back to the registry. Slots out of range
// are ignored.
void substitui_funcao(int slot, void* function) {
  if (slot >= 0 && slot < kRegistrySlots) g_substitutes[slot] = function;
}

// Releases the function table but leaves configurado as it is, so a caller that wants a new
// configuration must clear the flag itself, as the -6 case of converte_retorno_daruma does.
void termina() {
  log(kLogDetails, "termina()...");
  vorn::drv::destroi_tabela_funcoes(&g_registry);
  vorn::drv::retardo(5);
  log(kLogDetails, "termina().");
}

// ---- Configuration -------------------------------------------------------

int altera_valor_tolerante(const char* key, const char* value) {
  // Only a call that could not be made is returned. A setting the framework refuses is logged and
  // answered with 0, though the mapping has still updated ultima_falha on the way.
  int32_t ret = 0;
  if (const int b = chama(slot::regAlterarValor, &ret, key, value)) return b;
  if (converte_retorno_daruma(ret, "regAlterarValor_Daruma") != 0)
    log(kLogCalls, "regAlterarValor_Daruma(%s,%s), falhou.", key, value);
  return 0;
}

// Runs in front of the operations and costs nothing once configurado is 1. A communication failure
// clears the flag, so the next operation searches for the port and speed again.
int configura_framework() {
  if (g_state.configurado == 1) return 0;
  int32_t rc = 0;
  if (const int b = chama(slot::eBuscarPortaVelocidade, &rc)) return b;
  log(kLogMessages, "eBuscarPortaVelocidade_ECF_Daruma()=%d(*).", rc);
  // This return is compared directly instead of going through the mapping: anything but 1 means no
  // printer was found and becomes 40.
  if (rc != 1) {
    g_state.configurado = 0;
    return 40;
  }
  // The steps are chained on r, so the first failure skips the rest.
  int r = chama_mapeado(slot::regAlterarValor, "START\\LocalArquivos", ".\\");
  if (r == 0) r = chama_mapeado(slot::regAlterarValor, "START\\LocalArquivosRelatorios", ".\\");
  if (r == 0) r = chama_mapeado(slot::eDefinirProduto, "ECF");
  // As this step is tolerant, a refused value does not stop the configuration.
  if (r == 0) r = altera_valor_tolerante("ECF\\ControleAutomatico", "1");
  // Whichever step failed, the caller gets 33; the mapped cause remains in ultima_falha when the
  // mapping set it.
  if (r != 0) {
    g_state.configurado = 0;
    return 33;
  }
  g_state.configurado = 1;
  vorn::drv::retardo(5);
  return 0;
}

// ---- Mapping -------------------------------------------------------------

const ResultRow kResultTable[kResultRows] = {
    {0, 0},    {1, 12},   {2, 14},   {3, 14},   {4, 5},    {5, 14},   {6, 14},   {7, 9},
    {8, 9},    {9, 6},    {10, 13},  {11, 6},   {12, 7},   {13, 7},   {14, 15},  {15, 12},
    {16, 13},  {17, 1},   {18, 1},   {19, 18},  {20, 18},  {21, 2},   {22, 2},   {23, 2},
    {24, 40},  {25, 2},   {26, 2},   {27, 2},   {28, 2},   {29, 2},   {30, 2},   {31, 2},
    {32, 19},  {33, 19},  {34, 19},  {35, 19},  {36, 19},  {37, 19},  {38, 19},  {39, 19},
    {40, 2},   {41, 2},   {42, 4},   {43, 4},   {44, 4},   {45, 4},   {46, 4},   {47, 4},
    {48, 4},   {49, 4},   {50, 4},   {51, 2},   {52, 19},  {53, 19},  {54, 19},  {55, 19},
    {56, 2},   {57, 2},   {58, 2},   {59, 2},   {60, 1},   {61, 2},   {62, 2},   {63, 2},
    {64, 2},   {65, 2},   {66, 2},   {67, 2},   {68, 20},  {69, 23},  {70, 5},   {71, 29},
    {72, 11},  {73, 9},   {74, 2},   {75, 2},   {76, 2},   {77, 2},   {87, 0},   {88, 16},
    {89, 18},  {90, 20},  {91, 2},   {92, 2},   {93, 2},   {95, 2},   {96, 1},   {97, 25},
    {98, 1},   {99, 2},   {100, 2},  {101, 2},  {102, 2},  {103, 2},  {104, 2},  {105, 2},
    {106, 2},  {111, 2},  {114, 1},  {115, 1},  {116, 1},  {117, 2},  {118, 20}, {119, 1},
    {120, 1},  {121, 27}, {129, 20}, {130, 20}, {135, 1},  {136, 1},  {137, 19}, {138, 2},
    {139, 1},  {140, 23}, {141, 7},  {142, 7},  {143, 18}, {144, 39}, {146, 2},  {147, 22},
    {148, 22}, {149, 18}, {150, 19}, {151, 19}, {152, 19}, {153, 19}, {154, 1},  {155, 19},
    {156, 19}, {157, 10}, {158, 3},  {159, 3},  {160, 3},  {161, 20}, {162, 3},  {163, 3},
    {164, 20}, {165, 5},  {168, 2},  {170, 10}, {171, 21}, {172, 22}, {173, 21}, {174, 21},
    {175, 21}, {176, 22}, {177, 2},  {178, 2},  {184, 2},  {185, 2},  {186, 40}, {188, 21},
    {189, 0},  {190, 10}, {191, 13}, {194, 2},  {195, 2},  {196, 2},  {198, 20}, {199, 20},
    {304, 2},
};

namespace {

// A communication failure: the pause when the framework was ready, then
// the flag cleared, so the next operation configures again.
void falha_de_comunicacao() {
  // The flag has to be tested before it is cleared, or the pause would be skipped.
  if (g_state.configurado == 1) vorn::drv::retardo(5);
  g_state.configurado = 0;
}

// Error numbers with no row, such as 78 to 86, give null, which the mapping turns into 1177.
const ResultRow* busca_erro(int32_t error) {
  for (const ResultRow& row : kResultTable)
    if (row.error == error) return &row;
  return nullptr;
}

}  // namespace

int converte_retorno_daruma(int32_t rc, const char* name) {
  log(kLogMessages, "%s()=%d(*).", or_null(name), rc);
  // Preset for the paths that return early: an unreadable status or an unknown error number leaves
  // 177 in the state while the caller gets another value.
  g_state.ultima_falha = 177;
  switch (rc) {
    case 0:
    case -1:
    case -5:
    case -90:
    case -107:
    case -118:
    case -28:
      // Of the returns grouped here, 0 gives 41, -1 gives 43, -28 gives 37, and the other four
      // share 40.
      g_state.ultima_falha = rc == 0 ? 41 : rc == -1 ? 43 : rc == -28 ? 37 : 40;
      falha_de_comunicacao();
      break;
    case -6:
      g_state.ultima_falha = 39;
      // The framework is shut down just when it had been configured; clearing the flag afterwards
      // forces a full configuration next time.
      if (g_state.configurado == 1) termina();
      g_state.configurado = 0;
      break;
    // Every other return, including the success value 1, is settled by the last command's status.
    // With rc 1, error 0 gives 0, but error 88 gives 16.
    default: {
      int32_t err_no = 0, warn_no = 0;
      int32_t status = 0;
      Answer<3> err_text, warn_text;
      if (const int b = chama(slot::rStatusUltimoCmd, &status, err_text.out(), warn_text.out(),
                              &err_no, &warn_no)) {
        log(kLogMessages, "err=%d", b);
        return b;
      }
      log(kLogCalls, "rStatusUltimoCmd_ECF_Daruma(%s,%s,%d,%d)=%d(*).", err_text.text(3),
          warn_text.text(3), err_no, warn_no, status);
      // Without a valid status the error number cannot be used, so the result is 34 and
      // ultimo_erro keeps its earlier value.
      if (status != 1) {
        g_state.ultima_falha = 34;
        break;
      }
      const ResultRow* row = busca_erro(err_no);
      if (!row) {
        log(kLogMessages, "err=%d:%d", rc, 1177);
        return 1177;
      }
      // Stored before the result is judged, since callers look at the number itself: imprime_total
      // accepts 114 and 115, which both map to 1.
      g_state.ultimo_erro = row->error;
      // A failed return is never success, whatever the error number says.
      if (rc != 1 && row->result == 0) {
        // Errors 0, 87 and 189 map to 0, so a return of, say, 2 with error 0 ends here as 1177.
        log(kLogMessages, "err=%d:%d", rc, 1177);
        return 1177;
      }
      g_state.ultima_falha = row->result;
      // Errors 24 and 186 map to 40 and are treated like a lost connection.
      if (row->result == 40) falha_de_comunicacao();
      break;
    }
  }
  log(kLogMessages, "err=%d:%d", rc, g_state.ultima_falha);
  return g_state.ultima_falha;
}

// ---- Model ---------------------------------------------------------------

const Model kModels[kModelCount] = {
    {"010054", "FS2100T", 1, 48, {2, 6, 0}, 3},   {"010053", "FS600", 2, 48, {2, 6, 0}, 0},
    {"010058", "FS600 USB", 3, 48, {2, 6, 0}, 0}, {"010059", "FS700 L", 4, 48, {2, 6, 0}, 0},
    {"010060", "FS700 M", 5, 48, {2, 6, 0}, 0},   {"010061", "FS700 H", 6, 48, {2, 6, 0}, 0},
    {"010062", "MACH 1", 7, 48, {2, 6, 0}, 0},    {"010063", "MACH 2", 8, 48, {2, 6, 0}, 0},
    {"010064", "MACH 3", 9, 48, {2, 6, 0}, 0},    {"010065", "FS800i", 10, 48, {2, 6, 0}, 0},
};

// Fills the model fields of the state and, when rec5 is given, its five bytes. An unreadable name
// and a name missing from kModels both give 39.
int identifica_modelo(uint8_t* rec5) {
  if (const int r = configura_framework()) return r;
  char name[21];
  if (le_informacao(81, name, 20) != 0) return 39;
  // The comparison below is exact, so blanks left at the end would make a known name fail to
  // match.
  vorn::drv::corta_brancos_finais(name);
  const Model* found = nullptr;
  for (const Model& m : kModels)
    if (std::strcmp(m.name, name) == 0) {
      found = &m;
      break;
    }
  log(kLogMessages, "modelo=[%s].", name);
  if (!found) return 39;
  g_state.tipo_modelo = found->type;
  g_state.colunas = found->columns;
  if (rec5) {
    // The layout is the columns, three capability bytes, then the flags: FS2100T gives 48, 2, 6,
    // 0, 3. bloco_versao reads the same order.
    rec5[0] = found->columns;
    std::memcpy(rec5 + 1, found->cap, 3);
    rec5[4] = found->flags;
  }

  // Carries the result of the time-out setting alone; the two wait settings for the other models
  // are sent without their results being looked at.
  int last = 0;
  if (found->type == 10) {
    last = altera_valor_tolerante("ECF\\REDUCAOZ\\TimeOutReducaoZ", "120");
  } else {
    altera_valor_tolerante("ECF\\AguardarBitmapRZ", "1");
    altera_valor_tolerante("ECF\\AguardarImpressao", "1");
    last = altera_valor_tolerante("ECF\\REDUCAOZ\\TimeOutReducaoZ", "7200");
  }

  char one[2];
  int r = le_informacao(110, one, 1);
  log(kLogCalls, "rRetornarInformacao_ECF_Daruma(%s,regitem_1linha=%s)=%d.", "110", one, r);
  // The one-line mode can be switched off here but not on: a failed read leaves the setting as it
  // was.
  if (r == 0 && one[0] != '1') g_settings.regitem_1linha = 0;
  r = le_informacao(113, one, 1);
  log(kLogCalls, "rRetornarInformacao_ECF_Daruma(%s,guilhotina=%s)=%d.", "113", one, r);
  if (r == 0) g_state.tem_guilhotina = one[0] == '1' || one[0] == '2';
  // Asked while the value is still 0, so one already found is kept. An answer of "07" gives 8,
  // text without digits gives 1, and a failed read gives 2.
  if (g_state.forma_vinculavel == 0) {
    char two[3];
    if (le_informacao(133, two, 2) == 0) {
      const char* end = two;
      const int32_t v = vorn::plat::strtol32(two, &end, 10);
      g_state.forma_vinculavel = (end == two ? 0 : v) + 1;
    } else {
      g_state.forma_vinculavel = 2;
    }
    log(kLogMessages, "fpag_vinc=%d.", g_state.forma_vinculavel);
  }
  return last;
}

void bloco_versao(uint8_t out[24], const uint8_t rec5[5], uint16_t firmware) {
  // FS2100T has flags 3, with this bit set, so bytes 18 and 19 become 1 and the character '0'; the
  // other models have flags 0 and get two zero bytes.
  const bool bit1 = (rec5[4] & 0x02) != 0;
  // The firmware number goes in high byte first: 0x0102 becomes 1, 2. The three capability bytes
  // are not adjacent here but land at offsets 7, 4 and 22.
  const uint8_t block[24] = {static_cast<uint8_t>(firmware >> 8),
                             static_cast<uint8_t>(firmware & 0xFF),
                             'o',
                             rec5[0],
                             rec5[2],
                             1,
                             '-',
                             rec5[1],
                             rec5[4],
                             0,
                             1,
                             0,
                             0,
                             4,
                             2,
                             20,
                             20,
                             1,
                             static_cast<uint8_t>(bit1 ? 1 : 0),
                             static_cast<uint8_t>(bit1 ? '0' : 0),
                             10,
                             6,
                             rec5[3],
                             0};
  std::memcpy(out, block, sizeof block);
}

// ---- Status --------------------------------------------------------------

int le_status(char status[kStatusLength + 1]) {
  Answer<kStatusLength> text;
  int32_t ret = 0;
  // Clearing the whole buffer first gives the caller an empty string on failure, and its last byte
  // later serves as the terminator.
  std::memset(status, 0, kStatusLength + 1);
  if (const int b = chama(slot::rStatusImpressoraBinario, &ret, text.out())) return b;
  const int r = converte_retorno_daruma(ret, slot_row(slot::rStatusImpressoraBinario)->name);
  const char* s = text.text(kStatusLength);
  log(kLogCalls, "rStatusImpressoraBinario_ECF_Daruma(%s)=%d.", s, r);
  if (r != 0) return r;
  // Characters past the answer's end read as '0', never as stale bytes.
  std::memset(status, '0', kStatusLength);
  // Copies without a terminator, so an answer of "01" overwrites two characters and the rest stay
  // '0'.
  std::memcpy(status, s, std::strlen(s));
  return 0;
}

int verifica_papel(int mode) {
  char s[kStatusLength + 1];
  if (const int r = le_status(s)) return r;
  // In mode 0 the flag at 6 just raises the low-paper notice and the flag at 7 decides the result;
  // in other modes either flag gives 11 and no notice is changed.
  if (mode == 0) {
    if (s[6] == '1') ECFIF_avisa_txt_motivo(3, "Pouco papel");
    else ECFIF_avisa_txt_motivo(0, nullptr);
    return s[7] == '1' ? 11 : 0;
  }
  return s[6] == '1' || s[7] == '1' ? 11 : 0;
}

namespace {
// Polls without a limit until the character at 15 is the wanted one, so the caller is held until
// the paper has been moved.
void espera_estacao(char wanted, int code) {
  for (;;) {
    char s[kStatusLength + 1];
    // A failed status read is not returned: the notice is shown for the length of the pause, then
    // the status is read again.
    if (le_status(s) != 0) {
      ECFIF_avisa_txt_motivo(3, "ImpressoraFalhou");
      vorn::drv::retardo(5);
      ECFIF_avisa_txt_motivo(0, nullptr);
      continue;
    }
    if (s[15] == wanted) break;
    ECFIF_avisa_txt_motivo(code, nullptr);
    vorn::drv::retardo(1);
  }
  ECFIF_avisa_txt_motivo(0, nullptr);
}
}  // namespace

void espera_documento_inserido() { espera_estacao('1', 2); }
void espera_documento_retirado() { espera_estacao('0', 1); }

// ---- Repeat --------------------------------------------------------------

namespace {
// Zeroed before start-up initializers run, so entries registered by other files are kept whichever
// file is initialized first.
Repeat g_repeats[kRepeatNumbers] = {};
}  // namespace

void registra_repeticao(int number, Repeat operation) {
  if (number >= 1 && number < kRepeatNumbers) g_repeats[number] = operation;
}

// Gives null for a number out of range or not registered, so the caller must test it before
// calling.
Repeat repeticao(int number) {
  return number >= 1 && number < kRepeatNumbers ? g_repeats[number] : nullptr;
}

}  // namespace fpdd
