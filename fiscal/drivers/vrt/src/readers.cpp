// The named readers: one value a command, taken from this reply at a fixed
// offset and never past its data field, and the counter readers over them.
#include <cstdio>

#include "driver.hpp"

namespace fpvrt {

namespace {

// Settings shared by the readers: modelo and papel choose the paper indicator, and modelo also
// sets the serial number width.
Ajustes g_ajustes;

constexpr int kArgArea = 128;

// Indexed by the numeric value of Contador, so the rows must stay in the order of that enum. The
// number is the widest value accepted, without the final zero.
constexpr LinhaContador kContadores[kCounters] = {
    {"CFC", "LeInteiro", 4},
    {"COO", "LeInteiro", 6},
    {"CRO", "LeInteiro", 3},
    {"CRZ", "LeInteiro", 4},
    {"COOInicioDia", "LeInteiro", 6},
    {"ECF", "LeInteiro", 3},
    {"GT", "LeMoeda", 20},
    {"GTInicial", "LeMoeda", 20},
    {"NumeroSerieECF", "LeTexto", 20},
    {"TotalDocLiquido", "LeMoeda", 11},
    {"TotalDocValorPago", "LeMoeda", 11},
    {"TotalDiaAcrescimos", "LeMoeda", 11},
    {"TotalDiaCancelamentosICMS", "LeMoeda", 11},
    {"TotalDiaCancelamentosISSQN", "LeMoeda", 11},
    {"TotalDiaDescontos", "LeMoeda", 11},
    {"TotalDiaSubstituicaoTributariaICMS", "LeMoeda", 11},
    {"TotalDiaIsencaoICMS", "LeMoeda", 11},
    {"TotalDiaNaoTributadoICMS", "LeMoeda", 11},
    {"TotalDiaVendaBruta", "LeMoeda", 11},
    {"TotalDiaTroco", "LeMoeda", 11},
    {"TotalDiaNaoFiscal", "LeMoeda", 11},
    {"TotalDiaMeioPagamento", "LeMoeda", 11},
    {"VendaBrutaReducao", "LeMoeda", 11},
};

// Pairs a command with the start of its argument and the index in the reply where its value
// begins.
struct Comando {
  const char* name;
  const char* key;
  int offset;
};
constexpr Comando kComandos[] = {
    {"LeInteiro", "NomeInteiro=", 20},
    {"LeMoeda", "NomeDadoMonetario=", 18},
    {"LeTexto", "NomeTexto=", 19},
};

const Comando* comando(const char* name) {
  for (const Comando& c : kComandos) {
    if (std::strcmp(c.name, name) == 0) return &c;
  }
  return nullptr;
}

// Copies reply[from, to) into destination (size bytes): 0, 46 when it does
// not fit (destination untouched); nothing for a null destination.
int copia_trecho(char* destination, int size, int from, int to) {
  if (!destination) return 0;
  const int n = to - from;
  // The final zero needs its own byte: six characters require a size of at least 7.
  if (size <= 0 || n >= size) return 46;
  std::memcpy(destination, link().reply + from, static_cast<std::size_t>(n));
  destination[n] = 0;
  return 0;
}

// The end of a value from `from`: the first `stop` byte before the data
// field's end, else that end.
int fim_valor(int from, unsigned char stop) {
  const int end = fim_dados();
  const unsigned char* r = link().reply;
  int i = from;
  while (i < end && r[i] != stop) ++i;
  return i;
}

// Sends the reading and takes the value at offset up to the stop byte.
int le_posicional(const char* command, const char* argument, int offset, unsigned char stop,
                  char* destination, int size) {
  const int r = exec_argum(command, argument);
  if (r != 0) return r;
  return valor_posicional(offset, stop, destination, size);
}

}  // namespace

// Answers 30 when the data field ends at or before the offset: with offset 20 and the third ';' at
// 20 there is no value to take.
int valor_posicional(int offset, unsigned char stop, char* destination, int size) {
  if (offset < 0 || offset >= fim_dados()) return 30;
  return copia_trecho(destination, size, offset, fim_valor(offset, stop));
}

int valor_indicador(bool* on) {
  if (53 >= fim_dados()) return 30;
  // Just '1' counts as on; any other character reads as off without an error.
  if (on) *on = link().reply[53] == '1';
  return 0;
}

// The destination must hold n + 1 bytes, because extrai_valor clears that many before it copies.
int valor_nomeado(char* destination, int n, int offset, bool text) {
  if (!destination || n <= 0) return 2;
  if (offset < 0 || offset >= fim_dados()) return 30;
  return extrai_valor(destination, n, link().reply, offset, fim_dados(), text);
}

// Returns a reference to the live settings, so a change takes effect from the next reading on.
Ajustes& ajustes() { return g_ajustes; }

int le_indicador(const char* name, bool* on) {
  if (!name) return 2;
  char argument[kArgArea];
  std::snprintf(argument, sizeof argument, "NomeIndicador=\"%s\"", name);
  const int r = exec_argum("LeIndicador", argument);
  if (r != 0) return r;
  return valor_indicador(on);
}

int le_indicador_carac(const char* name, char* c) {
  if (!name || !c) return 2;
  char argument[kArgArea];
  std::snprintf(argument, sizeof argument, "NomeIndicador=\"%s\"", name);
  const int r = exec_argum("LeIndicador", argument);
  if (r != 0) return r;
  if (53 >= fim_dados()) return 30;
  *c = static_cast<char>(link().reply[53]);
  return 0;
}

// Asks for SensorPoucoPapel when papel is set and modelo is not 1, otherwise for SemPapel; `on`
// then reports the state of whichever was chosen.
int le_papel(bool* on) {
  const char* name =
      g_ajustes.modelo != 1 && g_ajustes.papel != 0 ? "SensorPoucoPapel" : "SemPapel";
  return le_indicador(name, on);
}

int le_inteiro(const char* name, char* destination, int size) {
  if (!name) return 2;
  char argument[kArgArea];
  std::snprintf(argument, sizeof argument, "NomeInteiro=\"%s\"", name);
  return le_posicional("LeInteiro", argument, 20, ';', destination, size);
}

int le_texto(const char* name, char* destination, int size) {
  if (!name) return 2;
  char argument[kArgArea];
  std::snprintf(argument, sizeof argument, "NomeTexto=\"%s\"", name);
  // Text ends at its closing quote, while the integer reading ends at ';'.
  return le_posicional("LeTexto", argument, 19, '"', destination, size);
}

int le_data_hora(const char* command, const char* key, const char* name, char* destination,
                 int size) {
  // The value is taken at the fixed offset 18, which goes with a key of nine characters, so other
  // lengths are refused before anything is sent.
  if (!command || !key || !name || std::strlen(key) != 9) return 2;
  char argument[kMaxArgs + 1];
  const int n = std::snprintf(argument, sizeof argument, "%s\"%s\"", key, name);
  // An argument that does not fit is refused with 32; otherwise a shortened name would go to the
  // device.
  if (n < 0 || n >= static_cast<int>(sizeof argument)) return 32;
  return le_posicional(command, argument, 18, '#', destination, size);
}

// Drops '.', ',' and '"' from the value, then fits it into n characters. Numbers that are too wide
// give 46 with the destination untouched, while text is cut at n. The local buffer suffices
// because from..to lies within a reply of at most kReplyBytes.
int extrai_valor(char* destination, int n, const unsigned char* reply, int from, int to,
                 bool text) {
  char value[kReplyBytes];
  int count = 0;
  bool decimals = false;
  for (int i = from; i < to && reply[i] != ';'; ++i) {
    const unsigned char c = reply[i];
    if (text && count >= n) break;
    if (c == ',') decimals = true;
    if (c == '.' || c == ',' || c == '"') continue;
    value[count++] = static_cast<char>(c);
  }
  // A comma anywhere in the value takes off the last two characters kept: "1.234,56" becomes
  // 123456, then 1234. With fewer than two kept, nothing remains.
  if (decimals) count = count < 2 ? 0 : count - 2;
  // A wide value loses leading zeros before it is refused, so every value
  // that fits keeps its bytes.
  int start = 0;
  while (!text && count - start > n && count - start > 1 && value[start] == '0') ++start;
  if (count - start > n) return 46;
  std::memset(destination, 0, static_cast<std::size_t>(n) + 1);
  std::memcpy(destination, value + start, static_cast<std::size_t>(count - start));
  return 0;
}

// The subscript goes inside the quotes, as in NomeDadoMonetario="VendaBrutaReducao[0012]". LeTexto
// is the one command whose value is treated as text, so it is cut to n instead of refused.
int le_valor_nomeado(char* destination, int n, const char* command, const char* key,
                     const char* name, int offset, const char* subscript) {
  if (!destination || n <= 0 || !command || !key || !name) return 2;
  char argument[kMaxArgs + 1];
  const int length =
      subscript ? std::snprintf(argument, sizeof argument, "%s\"%s[%s]\"", key, name, subscript)
                : std::snprintf(argument, sizeof argument, "%s\"%s\"", key, name);
  if (length < 0 || length >= static_cast<int>(sizeof argument)) return 32;
  const int r = exec_argum(command, argument);
  if (r != 0) return r;
  return valor_nomeado(destination, n, offset, std::strcmp(command, "LeTexto") == 0);
}

int le_valor_nomeado_total(char* destination, int n, const char* name, const char* subscript) {
  return le_valor_nomeado(destination, n, "LeMoeda", "NomeDadoMonetario=", name, 18, subscript);
}

const LinhaContador& linha_contador(Contador c) { return kContadores[static_cast<int>(c)]; }

// The serial number has a width that depends on modelo: 11 for 3, 4 and 11, otherwise 20. Callers
// of le_contador need this width plus one byte.
int largura_contador(Contador c) {
  if (c == Contador::kNumeroSerieEcf) {
    const int m = g_ajustes.modelo;
    return m == 3 || m == 4 || m == 11 ? 11 : 20;
  }
  return linha_contador(c).width;
}

// Reads one counter by its table row. kVendaBrutaReducao costs two commands: CRZ is read first and
// becomes the subscript, and a failure there ends the reading. The caller's subscript is honoured
// for kTotalDiaNaoFiscal and kTotalDiaMeioPagamento and ignored for the rest.
int le_contador(Contador c, char* destination, const char* subscript) {
  if (!destination) return 2;
  const LinhaContador& row = linha_contador(c);
  // The lookup cannot give null here, as each row of kContadores names a command found in
  // kComandos.
  const Comando* cmd = comando(row.command);
  // Declared outside the branch because subscript points into it until the final call.
  char crz[8];
  if (c == Contador::kVendaBrutaReducao) {
    char value[kReplyBytes];
    const int r = le_inteiro("CRZ", value, sizeof value);
    if (r != 0) return r;
    std::snprintf(crz, sizeof crz, "%.4s", value);
    subscript = crz;
  } else if (c != Contador::kTotalDiaNaoFiscal && c != Contador::kTotalDiaMeioPagamento) {
    subscript = nullptr;
  }
  return le_valor_nomeado(destination, largura_contador(c), cmd->name, cmd->key, row.name,
                          cmd->offset, subscript);
}

}  // namespace fpvrt

using namespace fpvrt;

extern "C" {

FPVRT_API int VR_STDCALL FPVRT_le_bcd2(int posicao) {
  return guarded(0, [&] { return vorn::drv::le_bcd2(posicao); });
}

}  // extern "C"
