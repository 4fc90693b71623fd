// VStream and VFileStream: the growable byte buffer with a read position.
#include <string.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "expand.hpp"
#include "internal.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/locale.hpp"

namespace {

// Keeps bytes in one heap buffer, appended at tamanho and read at posLeitura, with a zero byte
// after the content so it also works as a C string. Block and character appends go through
// put_virtual to the putBloco of the object's descriptor; formatting, expansion and compression
// write into reserved room and then call depois_de_escrever. Both routes get room from reserva,
// which may move the buffer, so earlier pointers into it can go stale. A file stream adds a FILE
// to the same buffer: in write mode, pending bytes leave past a threshold, on flush and on close,
// while its block reads go directly to the file.
constexpr const char* kModulo = "VStream";
constexpr int32_t kPasso = 32;
constexpr int32_t kExato = 4096;  // up to here growth is in 32-byte steps
constexpr int32_t kMaximo = INT32_MAX - 1;
// Opens a match token in putComprimindo's output; a literal byte of this value is written as the
// pair 126, 0.
constexpr unsigned char kMarca = 126;

using vorn::objcore::libera_zerando;

// The buffer grows to hold n content bytes (and the terminator).
void reserva(VStream* s, int32_t n) {
  // Checked before n + 1 is computed, so the sum below cannot overflow; a negative n is refused
  // here too.
  if (n < 0 || n > kMaximo - 1) OBJ_LANCA(_VExc_rtti, "Falha realocando mem\xF3ria.");
  // Capacity counts the content plus one, and the allocation adds one more byte: n = 10 asks for
  // 32, n = 40 asks for 41.
  int32_t necessario = n + 1 < kPasso ? kPasso : n + 1;
  if (s->buffer && s->capacidade >= necessario) return;
  // A small shortfall is rounded to a whole step: with capacity 32 and 40 needed, the gap is 8 and
  // the buffer goes to 64. With 100 needed the gap is 68, so exactly 100 is taken.
  if (s->buffer && necessario - s->capacidade < kPasso) {
    necessario = s->capacidade + kPasso;
  } else if (s->buffer && necessario > kExato && necessario - s->capacidade < s->capacidade / 2) {
    // Large buffers grow by half, so appending stays linear.
    necessario = s->capacidade + s->capacidade / 2;
  }
  if (necessario > kMaximo) necessario = kMaximo;
  char* novo;
  if (s->modoSeguro && s->buffer) {
    // The old block is wiped, never left behind by a reallocation.
    novo = static_cast<char*>(_ValocaMemoria(necessario + 1));
    // The extra byte carries the terminator over with the content.
    memcpy(novo, s->buffer, static_cast<std::size_t>(s->tamanho) + 1);
    libera_zerando(s->buffer, s->capacidade + 1);
  } else {
    // A stream without a buffer comes here in both modes, since there is no old block to wipe.
    novo = static_cast<char*>(_VrealocaMemoria(s->buffer, necessario + 1));
    // A first block holds nothing yet; ending it at once makes it a valid empty string before
    // anything is appended.
    if (!s->buffer) novo[0] = '\0';
  }
  s->buffer = novo;
  s->capacidade = necessario;
}

// Shared by both putBloco versions. The source is read after reserva, so data inside this same
// buffer is valid only if the room was reserved beforehand, as VStream_append does for itself.
void acrescenta_base(VStream* s, const void* dados, int32_t n) {
  if (n <= 0) {
    // An empty append still leaves the stream with a terminated buffer, but changes neither the
    // content nor the length.
    if (!s->buffer) reserva(s, 0);
    return;
  }
  // Written as a subtraction because tamanho + n could overflow before being compared.
  if (n > kMaximo - s->tamanho) OBJ_LANCA(_VExc_rtti, "Falha realocando mem\xF3ria.");
  reserva(s, s->tamanho + n);
  memmove(s->buffer + s->tamanho, dados, static_cast<std::size_t>(n));
  s->tamanho += n;
  s->buffer[s->tamanho] = '\0';
}

void VR_STDCALL vstream_putBloco(VStream* s, const void* dados, int32_t n) {
  acrescenta_base(s, dados, n);
}

void VR_STDCALL vstream_destroi(void* obj) {
  auto* s = static_cast<VStream*>(obj);
  if (s->modoSeguro) {
    // The wipe covers the whole allocation, not just tamanho: a cleared stream still holds its old
    // bytes beyond the first.
    libera_zerando(s->buffer, s->capacidade + 1);
  } else {
    _VliberaMemoria(s->buffer);
  }
  s->buffer = nullptr;
}

// The common descriptor comes first and putBloco follows it, which is what lets put_virtual reach
// the slot from a plain rtti pointer.
const VStreamRtti kVStream{{_Objcore_rtti, "VStream", sizeof(VStream), nullptr, vstream_destroi},
                           vstream_putBloco};

void VR_STDCALL vfilestream_putBloco(VStream* s, const void* dados, int32_t n) {
  acrescenta_base(s, dados, n);
  // Exactly 1024 pending bytes stay in memory; the 1025th sends them all. Flush returns at once
  // when no file is open for writing, so in that state the buffer simply grows.
  if (s->tamanho - s->posLeitura > 1024) VFileStream_flush(reinterpret_cast<VFileStream*>(s));
}

void VR_STDCALL vfilestream_destroi(void* obj) {
  auto* f = static_cast<VFileStream*>(obj);
  if (!f->arquivo) return;
  // Held bytes still reach the file; a destructor reports nothing.
  if (f->escrevendo && f->stream.buffer && f->stream.tamanho > f->stream.posLeitura) {
    // Written directly rather than through VFileStream_flush, because that one raises on failure.
    fwrite(f->stream.buffer + f->stream.posLeitura, 1,
           static_cast<std::size_t>(f->stream.tamanho - f->stream.posLeitura), f->arquivo);
  }
  fclose(f->arquivo);
  f->arquivo = nullptr;
}

const VStreamRtti kVFileStream{
    {_VStream_rtti, "VFileStream", sizeof(VFileStream), nullptr, vfilestream_destroi},
    vfilestream_putBloco};

void put_virtual(VStream* s, const void* dados, int32_t n) {
  // The cast holds only for objects whose descriptor is a whole VStreamRtti, so a class derived
  // from VStream must supply one with putBloco filled in.
  reinterpret_cast<const VStreamRtti*>(s->rtti)->putBloco(s, dados, n);
}

// Text appended in place (formatting) still reaches an override's
// bookkeeping, as a 0-byte append.
void depois_de_escrever(VStream* s) {
  auto* r = reinterpret_cast<const VStreamRtti*>(s->rtti);
  // On a file stream the empty append adds nothing but runs the 1024-byte check, so printf output
  // is flushed like any other. The plain version is skipped, as it would have nothing to do.
  if (r->putBloco != vstream_putBloco) r->putBloco(s, "", 0);
}

// Prints straight into the free room and, if the text doesn't fit, grows the buffer and prints
// again. With capacity 32 and 30 bytes held, livre is 3; a 5-character result fails the test,
// reserva(35) raises the capacity to 64, and the second pass fits.
void formata(VStream* s, const char* formato, va_list args) {
  if (!formato) return;
  // vsnprintf needs a real destination, and the free-room sum below assumes the block of
  // capacidade + 1 bytes exists.
  if (!s->buffer) reserva(s, 1);
  for (;;) {
    va_list copia;
    // Each pass consumes an argument list, so a retry needs a fresh copy of the caller's.
    va_copy(copia, args);
    const std::size_t livre = static_cast<std::size_t>(s->capacidade - s->tamanho) + 1;
    int n;
    {
      // The inner block ends the locale scope before the raises below, which leave by a jump and
      // would otherwise pass over its destructor.
      vorn::plat::CLocaleScope c;
      n = vsnprintf(s->buffer + s->tamanho, livre, formato, copia);
    }
    va_end(copia);
    if (n < 0) {
      s->buffer[s->tamanho] = '\0';
      OBJ_LANCA(_VExc_rtti, "Falha formatando texto.");
    }
    // vsnprintf returns the full length without the terminator, so n equal to livre means the last
    // character was cut.
    if (static_cast<std::size_t>(n) < livre) {
      s->tamanho += n;
      s->buffer[s->tamanho] = '\0';
      break;
    }
    // Cuts off the partial text of the failed pass, so the stream is intact if the growth raises.
    s->buffer[s->tamanho] = '\0';
    if (n > kMaximo - s->tamanho) OBJ_LANCA(_VExc_rtti, "Falha realocando mem\xF3ria.");
    reserva(s, s->tamanho + n);
  }
  depois_de_escrever(s);
}

// Scans from the first byte of the buffer, not from posLeitura, and leaves the read position
// alone. The result is vsscanf's own, so it can be EOF as well as a count.
int32_t varre(VStream* s, const char* formato, va_list args) {
  if (!s->buffer || !formato) return 0;
  vorn::plat::CLocaleScope c;
  return vsscanf(s->buffer, formato, args);
}

// Entity names by byte value.
const char* const kEntidades[256] = {
    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  "quot",   nullptr,
    nullptr,  nullptr,  "amp",    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  "lt",     nullptr,  "gt",
    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,  nullptr,  nullptr,  "yen",    nullptr,  nullptr,  nullptr,  "copy",   nullptr,
    nullptr,  nullptr,  nullptr,  "reg",    nullptr,  nullptr,  nullptr,  "sup2",   "sup3",
    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  "sup1",   nullptr,  nullptr,  nullptr,
    nullptr,  nullptr,  "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",
    "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",
    "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   nullptr,
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave",
    "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute",
    "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve",
    "oacute", "ocirc",  "otilde", "ouml",   nullptr,  "oslash", "ugrave", "uacute", "ucirc",
    "uuml",   "yacute", "thorn",  "yuml"};

// Folds a Latin-1 byte to an unaccented ASCII one, always one byte for one, so text keeps its
// length: 231 gives 'c' and 227 gives 'a'. Bytes outside the ranges and cases, such as 197, 198
// and 216, come back unchanged.
unsigned char dobra(unsigned char c) {
  if (c >= 192 && c <= 196) return 'A';
  if (c >= 200 && c <= 203) return 'E';
  if (c >= 204 && c <= 207) return 'I';
  if (c >= 210 && c <= 214) return 'O';
  if (c >= 217 && c <= 220) return 'U';
  if (c >= 224 && c <= 228) return 'a';
  if (c >= 232 && c <= 235) return 'e';
  if (c >= 236 && c <= 239) return 'i';
  if (c >= 242 && c <= 246) return 'o';
  if (c >= 249 && c <= 252) return 'u';
  switch (c) {
    case 165:
      return 'Y';
    case 169:
      return 'C';
    case 174:
      return 'R';
    case 178:
      return '2';
    case 179:
      return '3';
    case 185:
      return '1';
    case 191:
      return '?';
    case 199:
      return 'C';
    case 209:
      return 'N';
    case 221:
      return 'Y';
    case 231:
      return 'c';
    case 241:
      return 'n';
    case 255:
      return 'y';
    default:
      return c;
  }
}

// Returns -1 for a byte that is not a hex digit, which getHtmlChar uses to end the number.
int hex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

namespace vorn::objcore {

// Expands straight into the stream's free room: a bad block appends
// nothing, and no work block can be left behind by a jump.
void expande_em(VStream* s, const void* bloco, std::size_t entrada) {
  const auto* b = static_cast<const unsigned char*>(bloco);
  // The block opens with a two-byte length, so anything shorter cannot even be sized.
  if (!b || entrada < 2) OBJ_LANCA(_VExc_rtti, "Bloco comprimido inv\xE1lido.");
  // Low byte first: 0x34, 0x12 announces 0x1234, or 4660 bytes. Two bytes limit one block to
  // 65535.
  const int32_t total = b[0] | (b[1] << 8);
  if (total > kMaximo - s->tamanho) OBJ_LANCA(_VExc_rtti, "Falha realocando mem\xF3ria.");
  // This may move the buffer, so saida is computed after it, and the compressed block must not lie
  // inside this stream.
  reserva(s, s->tamanho + total);
  auto* saida = reinterpret_cast<unsigned char*>(s->buffer + s->tamanho);
  int32_t n = 0;
  const bool ok = expande_limitado(b, entrada, saida, &n);
  if (!ok) {
    // tamanho has not moved yet, so restoring the terminator drops the partial output; in safe
    // mode those bytes are zeroed as well.
    if (s->modoSeguro) explicit_bzero(saida, static_cast<std::size_t>(total));
    s->buffer[s->tamanho] = '\0';
    OBJ_LANCA(_VExc_rtti, "Bloco comprimido inv\xE1lido.");
  }
  s->tamanho += n;
  s->buffer[s->tamanho] = '\0';
  depois_de_escrever(s);
}

}  // namespace vorn::objcore

extern "C" {

OBJCORE_API const ObjcoreRtti* VR_CDECL _VStream_rtti(void) { return &kVStream.base; }
OBJCORE_API const ObjcoreRtti* VR_CDECL _VFileStream_rtti(void) { return &kVFileStream.base; }

OBJCORE_API void VR_STDCALL VStream_put(VStream* s, int c) {
  const char b = static_cast<char>(c);
  put_virtual(s, &b, 1);
}

OBJCORE_API void VR_STDCALL VStream_puts(VStream* s, const char* texto) {
  if (texto) put_virtual(s, texto, static_cast<int32_t>(strlen(texto)));
}

OBJCORE_API void VR_STDCALL VStream_putBloco(VStream* s, const void* dados, int32_t n) {
  put_virtual(s, dados, n);
}

OBJCORE_API void VR_STDCALL VStream_vaiLer(VStream* s, const void* dados, int32_t n) {
  // Whatever was held, read or not, is dropped first, and reading restarts at the first byte of
  // dados.
  VStream_clear(s);
  put_virtual(s, dados, n);
}

OBJCORE_API void VR_STDCALL VStream_append(VStream* s, VStream* outro) {
  // The whole content of the other stream is copied, including bytes already read from it, and its
  // read position stays put.
  if (!outro || !outro->buffer || outro->tamanho <= 0) return;
  if (outro == s) {
    // Appending a stream to itself: the source moves when the buffer grows.
    reserva(s, s->tamanho * 2);
  }
  // outro->buffer is read only now: for a self-append the reservation above may have moved it, and
  // the room it made keeps the append from moving it again.
  put_virtual(s, outro->buffer, outro->tamanho);
}

OBJCORE_API void VR_CDECL _VStream_printf(VStream* s, const char* formato, ...) {
  va_list args;
  va_start(args, formato);
  formata(s, formato, args);
  va_end(args);
}

OBJCORE_API void VR_STDCALL VStream_p_vprintf(VStream* s, const char* formato, va_list* pargs) {
  // formata works on copies, so the caller's list is not advanced.
  formata(s, formato, *pargs);
}

OBJCORE_API void VR_STDCALL VStream_vprintf(VStream* s, const char* formato, va_list args) {
  formata(s, formato, args);
}

// Returns 0 to 255. The end of the content is reported by a raise, not by a special value, so
// callers test VStream_disponiveis first.
OBJCORE_API int VR_STDCALL VStream_peek(VStream* s) {
  if (!s->buffer || s->posLeitura >= s->tamanho) {
    OBJ_LANCA(_VExc_rtti, "Tentativa de ler ap\xF3s o fim de VStream.");
  }
  return static_cast<unsigned char>(s->buffer[s->posLeitura]);
}

OBJCORE_API int VR_STDCALL VStream_get(VStream* s) {
  // The peek raises before the increment, so a failed read leaves the position where it was.
  const int c = VStream_peek(s);
  ++s->posLeitura;
  return c;
}

OBJCORE_API int32_t VR_STDCALL VStream_getBloco(VStream* s, void* destino, int32_t n) {
  if (n <= 0 || !s->buffer || s->posLeitura >= s->tamanho) return 0;
  const int32_t resto = s->tamanho - s->posLeitura;
  // Unlike VStream_get, a short read is no error: with 10 bytes held and 7 read, asking for 5
  // returns 3, and the next call returns 0.
  if (n > resto) n = resto;
  memcpy(destino, s->buffer + s->posLeitura, static_cast<std::size_t>(n));
  s->posLeitura += n;
  return n;
}

OBJCORE_API int32_t VR_STDCALL VStream_disponiveis(VStream* s) {
  if (s->posLeitura > s->tamanho) OBJ_LANCA(_VExc_rtti, "tamanho negativo!?");
  return s->tamanho - s->posLeitura;
}

// Counts the unread bytes, not the total; VStream_strTam gives the total.
OBJCORE_API int32_t VR_STDCALL VStream_tam(VStream* s) { return VStream_disponiveis(s); }

OBJCORE_API char* VR_STDCALL VStream_str(VStream* s) {
  static char vazio[1] = {0};
  if (!s->buffer) return vazio;
  // Starts at the read position and points into the live buffer, so it holds only until the buffer
  // grows or is released.
  return s->buffer + s->posLeitura;
}

OBJCORE_API char* VR_STDCALL VStream_strTam(VStream* s, int32_t* tamanho) {
  static char vazio[1] = {0};
  // Pointer and length both cover the content from its first byte, whatever has been read.
  if (tamanho) *tamanho = s->buffer ? s->tamanho : 0;
  return s->buffer ? s->buffer : vazio;
}

OBJCORE_API void VR_STDCALL VStream_clear(VStream* s) {
  // The allocation and its capacity are kept for reuse; only the positions and the first byte
  // change.
  s->tamanho = 0;
  s->posLeitura = 0;
  if (s->buffer) s->buffer[0] = '\0';
}

OBJCORE_API void VR_STDCALL VStream_rewind(VStream* s) { s->posLeitura = 0; }

// Hands the unread bytes to the caller as a terminated block of its own, or null if there was no
// buffer. With 10 bytes held and 4 read, the block is 7 bytes: 6 of content and the zero.
OBJCORE_API char* VR_STDCALL VStream_detach(VStream* s) {
  if (!s->buffer) return nullptr;
  const int32_t resto = s->tamanho > s->posLeitura ? s->tamanho - s->posLeitura : 0;
  char* bloco;
  if (s->modoSeguro) {
    // A fresh block is used so that the old one, with the bytes already read, can be wiped in
    // full.
    bloco = static_cast<char*>(_ValocaMemoria(resto + 1));
    memcpy(bloco, s->buffer + s->posLeitura, static_cast<std::size_t>(resto));
    bloco[resto] = '\0';
    libera_zerando(s->buffer, s->capacidade + 1);
  } else {
    // The ranges may overlap, hence memmove; the shift must come before the shrink, which would
    // cut off the tail.
    memmove(s->buffer, s->buffer + s->posLeitura, static_cast<std::size_t>(resto));
    s->buffer[resto] = '\0';
    bloco = static_cast<char*>(_VrealocaMemoria(s->buffer, resto + 1));
  }
  // The block now belongs to the caller. Forgetting it here keeps the destructor from freeing it
  // and lets the stream be used again.
  s->buffer = nullptr;
  s->capacidade = 0;
  s->tamanho = 0;
  s->posLeitura = 0;
  return bloco;
}

// n is the total content to make room for, not an addition to it; a smaller value than the present
// one does not shrink the buffer.
OBJCORE_API void VR_STDCALL VStream_aloca(VStream* s, int32_t n) { reserva(s, n); }

OBJCORE_API void VR_STDCALL VStream_setModoSeguro(VStream* s, int32_t ligado) {
  // Affects later growth, detach and release only, so it should be turned on before private data
  // goes in.
  s->modoSeguro = ligado ? 1 : 0;
}

OBJCORE_API int32_t VR_CDECL _VStream_scanf(VStream* s, const char* formato, ...) {
  va_list args;
  va_start(args, formato);
  const int32_t n = varre(s, formato, args);
  va_end(args);
  return n;
}

OBJCORE_API int32_t VR_STDCALL VStream_p_vscanf(VStream* s, const char* formato, va_list* pargs) {
  // vsscanf consumes the list here, so the caller must not take further arguments from it.
  return varre(s, formato, *pargs);
}

OBJCORE_API int32_t VR_STDCALL VStream_vscanf(VStream* s, const char* formato, va_list args) {
  return varre(s, formato, args);
}

OBJCORE_API void VR_STDCALL VStream_putHtmlChar(VStream* s, int c) {
  const auto b = static_cast<unsigned char>(c);
  char texto[16];
  // A named entity comes first, then a hex reference for other high bytes: 233 becomes &eacute;
  // and 215, which has no name, becomes &#xD7;.
  if (kEntidades[b]) {
    snprintf(texto, sizeof texto, "&%s;", kEntidades[b]);
  } else if (b >= 128) {
    snprintf(texto, sizeof texto, "&#x%02X;", b);
  } else {
    texto[0] = static_cast<char>(b);
    texto[1] = '\0';
    // The length is given outright because strlen would lose a zero byte.
    put_virtual(s, texto, 1);
    return;
  }
  put_virtual(s, texto, static_cast<int32_t>(strlen(texto)));
}

OBJCORE_API void VR_STDCALL VStream_putHtmlString(VStream* s, const char* texto) {
  if (!texto) return;
  // Encoded into a local block, appended a block at a time.
  static const char kHex[] = "0123456789ABCDEF";
  // The fill is tested after each character, so at most 4095 bytes are held before one is added;
  // the longest entity takes 8, which the 16 spare bytes cover.
  char bloco[4096 + 16];
  int32_t n = 0;
  for (const char* p = texto; *p; ++p) {
    const auto b = static_cast<unsigned char>(*p);
    if (const char* e = kEntidades[b]) {
      bloco[n++] = '&';
      while (*e) bloco[n++] = *e++;
      bloco[n++] = ';';
    } else if (b >= 128) {
      bloco[n++] = '&';
      bloco[n++] = '#';
      bloco[n++] = 'x';
      bloco[n++] = kHex[b >> 4];
      bloco[n++] = kHex[b & 15];
      bloco[n++] = ';';
    } else {
      bloco[n++] = static_cast<char>(b);
    }
    if (n >= 4096) {
      put_virtual(s, bloco, n);
      n = 0;
    }
  }
  if (n > 0) put_virtual(s, bloco, n);
}

OBJCORE_API int VR_STDCALL VStream_getHtmlChar(VStream* s) {
  // Remembered so that a malformed escape can be put back: each failure below restores it before
  // raising, leaving the '&' unread.
  const int32_t inicio = s->posLeitura;
  const int c = VStream_get(s);
  if (c != '&') return c;
  const char* nome = s->buffer + s->posLeitura;
  const char* fim = static_cast<const char*>(
      memchr(nome, ';', static_cast<std::size_t>(s->tamanho - s->posLeitura)));
  if (!fim) {
    s->posLeitura = inicio;
    OBJ_LANCA(_VExc_rtti, "Faltou finalizador na seq\xFC\xEAncia de escape.");
  }
  const std::size_t n = static_cast<std::size_t>(fim - nome);
  if (n > 0 && nome[0] == '#') {
    // The digits start after "#x" or after "#": &#xE9; and &#233; both give 233.
    const bool hexa = n > 1 && (nome[1] == 'x' || nome[1] == 'X');
    std::size_t i = hexa ? 2 : 1;
    unsigned valor = 0;
    int digitos = 0;
    for (; i < n; ++i) {
      const int d = hexa ? hex(static_cast<unsigned char>(nome[i]))
                         : (nome[i] >= '0' && nome[i] <= '9' ? nome[i] - '0' : -1);
      if (d < 0) break;
      // Only the low byte is kept, whatever the width.
      valor = (valor * (hexa ? 16u : 10u) + static_cast<unsigned>(d)) & 0xFFu;
      ++digitos;
    }
    if (digitos == 0) {
      s->posLeitura = inicio;
      OBJ_LANCA(_VExc_rtti, "Seq\xFC\xEAncia de escape inv\xE1lida.");
    }
    // The position is already past the '&', so n + 1 steps over the body and the ';': for &#233;
    // that is 4 + 1.
    s->posLeitura += static_cast<int32_t>(n) + 1;
    return static_cast<int>(valor);
  }
  for (int code = 0; code < 256; ++code) {
    const char* e = kEntidades[code];
    if (e && strncmp(e, nome, n) == 0 && strlen(e) >= n) {
      s->posLeitura += static_cast<int32_t>(n) + 1;
      return code;
    }
  }
  s->posLeitura = inicio;
  OBJ_LANCA(_VExc_rtti, "Seq\xFC\xEAncia de escape inv\xE1lida.");
}

OBJCORE_API void VR_STDCALL VStream_putTirandoAcentos(VStream* s, const char* texto) {
  if (!texto) return;
  char bloco[256];
  int n = 0;
  for (const char* p = texto; *p; ++p) {
    // Folded into a local block because the input is const, and passed on 256 bytes at a time to
    // spare a virtual call per character.
    bloco[n++] = static_cast<char>(dobra(static_cast<unsigned char>(*p)));
    if (n == static_cast<int>(sizeof bloco)) {
      put_virtual(s, bloco, n);
      n = 0;
    }
  }
  if (n > 0) put_virtual(s, bloco, n);
}

OBJCORE_API void VR_STDCALL VStream_putComprimindo(VStream* s, const void* dados, int32_t n) {
  // Match positions are stored in two bytes, so no input offset may exceed 65535.
  if (n > 65535) OBJ_LANCA(_VExc_rtti, "Buffer grande demais.");
  if (n <= 0 || !dados) return;
  const auto* in = static_cast<const unsigned char*>(dados);
  // Tokens go straight into the stream's room (at most two bytes an input
  // byte), so nothing is left behind by a jump.
  if (2 * n > kMaximo - s->tamanho) OBJ_LANCA(_VExc_rtti, "Falha realocando mem\xF3ria.");
  // Two bytes per input byte is the worst case, reached by a run of 126s; a match spends 4 bytes
  // on at least 5. The output is tokens alone, without the length expande_em reads first.
  reserva(s, s->tamanho + 2 * n);
  auto* out = reinterpret_cast<unsigned char*>(s->buffer + s->tamanho);
  // The earliest of the longest matches, found through chains of the
  // earlier positions that share a 3-byte key, in ascending order: every
  // match of 5 or more bytes starts with the same three bytes, so the
  // choice is the one a walk over every earlier position makes.
  constexpr int kChaves = 1 << 16;
  // One block holds three tables: first and last position for each key, then the next position for
  // each input byte.
  const int32_t trabalho = static_cast<int32_t>((2 * kChaves + n) * sizeof(int32_t));
  auto* primeiro = static_cast<int32_t*>(_ValocaMemoria(trabalho));
  int32_t* ultimo = primeiro + kChaves;
  int32_t* proximo = ultimo + kChaves;
  // All-ones bytes read as -1, meaning no position yet. proximo is left out because each entry is
  // set when its position is inserted.
  memset(primeiro, 0xFF, 2 * kChaves * sizeof(int32_t));
  // Reads three bytes, so i + 2 must be below n. "abc" gives 0x6100 ^ 0x0620 ^ 0x63 = 0x6743.
  // Different triples can share a key, which is why matches are compared byte by byte.
  auto chave = [in](int32_t i) { return ((in[i] << 8) ^ (in[i + 1] << 4) ^ in[i + 2]) & 0xFFFF; };
  int32_t inseridos = 0;
  int32_t o = 0;
  int32_t p = 0;
  while (p < n) {
    int32_t melhor = 0;
    int32_t onde = 0;
    if (p + 5 <= n) {
      // Catches up to p, including positions a match has jumped over, and adds each at the tail of
      // its chain; that keeps the chains ascending and free of p itself.
      for (; inseridos < p && inseridos + 2 < n; ++inseridos) {
        const int h = chave(inseridos);
        proximo[inseridos] = -1;
        if (ultimo[h] < 0) {
          primeiro[h] = inseridos;
        } else {
          proximo[ultimo[h]] = inseridos;
        }
        ultimo[h] = inseridos;
      }
      // A source nearer than 5 bytes could not give a usable match without overlapping p; as the
      // chain ascends, the first such q ends the walk.
      for (int32_t q = primeiro[chave(p)]; q >= 0 && q + 5 <= p; q = proximo[q]) {
        // The copy lies wholly before p and within the input.
        int32_t limite = p - q;
        if (limite > n - p) limite = n - p;
        if (limite <= melhor) continue;
        int32_t L = 0;
        while (L < limite && in[q + L] == in[p + L]) ++L;
        // The strict comparison keeps the earliest source among equal lengths.
        if (L > melhor) {
          melhor = L;
          onde = q;
        }
      }
    }
    const unsigned char b = in[p];
    if (melhor >= 5) {
      // The length has one byte, so a longer match is cut at 255 and the rest is searched afresh
      // from the new p.
      const int32_t c = melhor > 255 ? 255 : melhor;
      // For "abcdeabcde" the first five letters go out as literals, then p = 5 matches position 0
      // and gives 126, 5, 0, 0: 9 bytes for 10.
      out[o++] = kMarca;
      out[o++] = static_cast<unsigned char>(c);
      out[o++] = static_cast<unsigned char>(onde & 0xFF);
      out[o++] = static_cast<unsigned char>(onde >> 8);
      p += c;
    } else {
      out[o++] = b;
      // A real match length is at least 5, so a 0 after the marker can only mean the literal 126.
      if (b == kMarca) out[o++] = 0;
      ++p;
    }
  }
  if (s->modoSeguro) {
    // The tables are derived from the input, so safe mode zeroes them too; trabalho is their size
    // in bytes.
    libera_zerando(primeiro, trabalho);
  } else {
    _VliberaMemoria(primeiro);
  }
  s->tamanho += o;
  s->buffer[s->tamanho] = '\0';
  depois_de_escrever(s);
}

OBJCORE_API void VR_STDCALL VStream_putExpandindo(VStream* s, const void* bloco) {
  vorn::objcore::expande_em(s, bloco, SIZE_MAX);
}

OBJCORE_API int32_t VR_STDCALL VFileStream_abreArquivo(VFileStream* f, const char* caminho,
                                                       const char* modo) {
  // The old file is flushed and closed first; if that raises, the new one is not opened.
  if (f->arquivo) VFileStream_fechaArquivo(f);
  std::FILE* arquivo = nullptr;
  // A null path or mode leaves arquivo null and takes the same failure route as a file that won't
  // open.
  if (caminho && modo) arquivo = vorn::plat::fs::open(caminho, modo);
  if (!arquivo) {
    _VContextoTry_printf("Falha abrindo arquivo \"%s\" no modo \"%s\".", caminho ? caminho : "",
                         modo ? modo : "");
    OBJ_LANCA(_VExcIOError_rtti, nullptr);
  }
  f->arquivo = arquivo;
  f->escrevendo = (strchr(modo, 'w') || strchr(modo, 'W')) ? 1 : 0;
  return f->escrevendo;
}

OBJCORE_API void VR_STDCALL VFileStream_flush(VFileStream* f) {
  if (!f->arquivo || !f->escrevendo) return;
  VStream* s = &f->stream;
  const int32_t n = s->tamanho - s->posLeitura;
  bool ok = true;
  if (n > 0 && s->buffer) {
    ok = fwrite(s->buffer + s->posLeitura, 1, static_cast<std::size_t>(n), f->arquivo) ==
         static_cast<std::size_t>(n);
  }
  // fwrite may leave bytes in the C library's own buffer, so a failure can first show up here.
  if (fflush(f->arquivo) != 0) ok = false;
  if (!ok) OBJ_LANCA(_VExcIOError_rtti, "Falha escrevendo em arquivo.");
  // Reached only on success: after a failed write the bytes stay held in the stream.
  VStream_clear(s);
}

OBJCORE_API void VR_STDCALL VFileStream_fechaArquivo(VFileStream* f) {
  if (!f->arquivo) return;
  // A failed flush raises with the file still open: a later close or the
  // destructor ends it.
  VFileStream_flush(f);
  std::FILE* arquivo = f->arquivo;
  // Cleared before fclose because the handle is dead afterwards even if the close fails, and the
  // raise below must not leave it behind.
  f->arquivo = nullptr;
  if (fclose(arquivo) != 0 && f->escrevendo) {
    OBJ_LANCA(_VExcIOError_rtti, "Falha escrevendo em arquivo.");
  }
}

OBJCORE_API int32_t VR_STDCALL VFileStream_getBloco(VFileStream* f, void* destino, int32_t n) {
  if (n <= 0) return 0;
  // With a file open the read goes directly to it and bypasses the stream's buffer; fewer bytes
  // than n, or 0, means end of file or an error.
  if (f->arquivo)
    return static_cast<int32_t>(fread(destino, 1, static_cast<std::size_t>(n), f->arquivo));
  return VStream_getBloco(&f->stream, destino, n);
}

}  // extern "C"
