// The back-end interface of every build, from the build's printer
// declaration: its own operations where it has them, else the answers of a
// printer without that device. Compiled into each build (fpemu_build), it
// reaches nothing but the core and the kit's settings reader.
#include "fpemu/printer.hpp"

#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"

namespace {

using fpemu::kit::printer;

// Null both for a printer without models and for one whose model is not identified yet, so callers
// treat the two alike.
const fpemu::kit::Model* model() { return printer.model ? printer.model() : nullptr; }

}  // namespace

void impressora_inicia() {
  // A build's own start replaces the whole sequence, the refresh included.
  if (printer.start) return printer.start();
  if (printer.open) printer.open();
  // Runs whatever `open` answered.
  fpemu::refresh(1);
}

int16_t impressora_imprime_linha(const char* text, int expanded) {
  return static_cast<int16_t>(printer.print_line(text, expanded != 0));
}

int16_t impressora_le_papel() { return printer.paper ? static_cast<int16_t>(printer.paper()) : 0; }

uint8_t impressora_le_sensores() {
  if (printer.sensors) return printer.sensors();
  // Paper end makes 0x7E, and an open drawer with it 0x7F. A failure adds only the bits the build
  // declares, none by default.
  uint8_t s = 0x7C;
  if (printer.paper) {
    const int paper = printer.paper();
    if (paper == 1) s |= 0x02;
    if (paper == 2) s |= printer.failure_sensors;
  }
  if (printer.drawer && printer.drawer() == 1) s |= 0x01;
  return s;
}

void impressora_abre_gaveta() {
  if (printer.open_drawer) printer.open_drawer();
}

int impressora_avanca_corta(int16_t lines) {
  if (printer.feed_cut) return printer.feed_cut(lines);
  // A positive count is a plain feed. Zero or less asks for the end of a document: the feed before
  // a cut, then the cut. So 3 feeds three lines and leaves the paper uncut, while 0 with the plain
  // default feeds one and cuts.
  const int count = lines > 0 ? lines : impressora_linhas_corte();
  int r = 0;
  // The first failing line ends the feed, and its code is returned without cutting.
  for (int k = 0; k < count && r == 0; ++k)
    r = printer.feed_line ? printer.feed_line() : printer.print_line("", false);
  if (lines > 0 || r != 0) return r;
  return printer.cut ? printer.cut() : 0;
}

void impressora_escala() {
  if (printer.idle) printer.idle();
}

int impressora_tratou_argumento(const char* token) {
  // The reader's answer is dropped, since the token is reported as taken whether or not it named a
  // setting.
  if (printer.settings) fpemu::kit::read_setting(token, printer.settings, printer.setting_count);
  return 1;
}

int impressora_colunas() {
  // The build's own function goes before the model, and the plain value serves only when there is
  // neither.
  if (printer.columns) return printer.columns();
  const fpemu::kit::Model* m = model();
  return m ? m->columns : printer.plain.columns;
}

int impressora_codigo() { return printer.build_number; }

int impressora_recursos() {
  const fpemu::kit::Model* m = model();
  return m ? m->capabilities : printer.plain.capabilities;
}

uint8_t impressora_linhas_corte() {
  if (printer.cut_feed_lines) return printer.cut_feed_lines();
  const fpemu::kit::Model* m = model();
  return m ? m->feed_lines : printer.plain.feed_lines;
}

int impressora_tem_guilhotina() {
  const fpemu::kit::Model* m = model();
  return m ? m->cutter : printer.plain.cutter;
}

int impressora_tem_cmc7() {
  const fpemu::kit::Model* m = model();
  return m ? m->cmc7 : 0;
}

int impressora_tem_cheque() {
  const fpemu::kit::Model* m = model();
  // Looks at the identified model alone. Without one the answer is 0, even if the plain
  // capabilities that impressora_recursos returns have bit 0 set.
  return m ? (m->capabilities & 1) : 0;
}

void impressora_le_modelo(char* out, int length) {
  if (printer.model_name) return printer.model_name(out, length);
  if (!out || length <= 0) return;
  // Emptied first, so the caller reads an empty name when there is no model. The check above also
  // ensures the positive length copy_name needs.
  out[0] = '\0';
  if (const fpemu::kit::Model* m = model()) fpemu::kit::copy_name(out, length, m->name);
}

int impressora_prepara_autenticacao(int, int, int, int flag) {
  if (printer.prepare_authentication) return printer.prepare_authentication(flag);
  const fpemu::kit::Authentication& a = printer.authentication;
  // With `fixed` the model is not asked for at all, and the null leads to the declared columns
  // below.
  const fpemu::kit::Model* m = a.fixed ? nullptr : model();
  // Without a model the declared columns win even over the build's `columns` function, which is
  // consulted only once a model is there.
  colunas_autenticacao = static_cast<int16_t>(!m                ? a.columns
                                              : printer.columns ? printer.columns()
                                                                : m->columns);
  // With the default declaration, 13 lines when flagged and 1 otherwise.
  linhas_autenticacao = flag ? a.lines_flagged : a.lines;
  return 0;
}

int16_t impressora_autentica(const char* text) {
  return printer.authenticate ? printer.authenticate(text) : 0;
}

int impressora_le_cmc7(char* out) {
  if (printer.read_cmc7) return printer.read_cmc7(out);
  // The buffer is emptied even though there is no reader, so the caller never sees old contents.
  if (out) out[0] = '\0';
  return printer.no_cmc7;
}

int impressora_imprime_cheque(const char* t1, const char* t2, const char* t3, const char* t4,
                              const char* t5, const char* t6) {
  return printer.cheque ? printer.cheque(t1, t2, t3, t4, t5, t6) : 0;
}

int impressora_limite_barras(int type) {
  if (printer.barcode_limit) return printer.barcode_limit(type);
  if (!printer.barcodes) return 22;
  // Type 0 stands for the type currently set, read at each call so that a changed setting takes
  // effect. Without that pointer, 0 is looked up like the others.
  if (type == 0 && printer.barcode_type) type = *printer.barcode_type;
  for (std::size_t k = 0; k < printer.barcode_count; ++k)
    if (printer.barcodes[k].type == type) return printer.barcodes[k].maximum;
  return 22;
}

// Called without a null check, as `qrcode` and `print_line` are, so a build must set these three.
int impressora_imprime_barras(int type, const char* text) { return printer.barcode(type, text); }

int impressora_imprime_qrcode(const char* data) { return printer.qrcode(data); }

int impressora_imprime_qrcode_texto(const char* data, const char* text) {
  if (printer.qrcode_text) return printer.qrcode_text(data, text);
  // Null data only probes for the command; with data, `text` is ignored here and the code prints
  // alone.
  if (!data) return fpemu::kUnknownCommand;
  return printer.qrcode(data);
}

int impressora_imprime_logotipo() { return printer.logo ? printer.logo() : 0; }

int impressora_extrato_sat(int code, const char* text) {
  if (printer.sat_extract) return printer.sat_extract(code, text);
  // Null and empty text both count as the probe and answer 2.
  return text && *text ? 1 : 2;
}
