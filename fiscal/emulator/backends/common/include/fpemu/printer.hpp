// What a back-end declares of its printer. Every build compiles the kit's
// printer.cpp, which defines the back-end interface's operations from the
// build's one `fpemu::kit::printer`: the printer's facts (build number,
// columns, models, settings, bar-code types, what it lacks) and the
// operations whose behaviour is the build's own. A null member takes the
// kit's answer, that of a printer without the device.
#pragma once
#include <cstddef>
#include <cstdint>

#include "fpemu/backend.hpp"
#include "fpemu/kit.hpp"

namespace fpemu::kit {

// What the core asks of an identified model.
struct Model {
  char name[33];  // empty for a printer that names no model
  uint8_t columns;
  uint8_t cutter;
  uint8_t feed_lines;  // fed before a cut
  uint8_t cmc7;
  uint8_t capabilities;  // bit 0: cheques
};

// The answers while no model is identified, or of a printer without models
// (no CMC-7, no cheques).
struct Plain {
  uint8_t columns = 56;
  uint8_t capabilities = 0;
  uint8_t feed_lines = 1;
  uint8_t cutter = 0;
};

// What impressora_prepara_autenticacao sets: the identified model's columns
// (the build's `columns` when it has them), else `columns`; with `fixed`
// always `columns`.
struct Authentication {
  int16_t columns = 48;
  bool fixed = false;
  int16_t lines_flagged = 13;
  int16_t lines = 1;
};

using Cheque = int (*)(const char* t1, const char* t2, const char* t3, const char* t4,
                       const char* t5, const char* t6);

struct Printer {
  // --- What the printer is and has -------------------------------------------
  int build_number;
  Plain plain{};
  // The identified model, identifying it when the printer can be asked;
  // null while there is none. Null member: a printer without models.
  const Model* (*model)() = nullptr;
  // The FW_ tokens the build reads (every token is taken).
  const Setting* settings = nullptr;
  std::size_t setting_count = 0;
  // The bar-code types whose maximum impressora_limite_barras answers, type
  // 0 naming `*barcode_type`; without a table every type answers 22.
  const BarcodeType* barcodes = nullptr;
  std::size_t barcode_count = 0;
  const int32_t* barcode_type = nullptr;
  // The sensor bits of a printer failure (paper answer 2), beside 0x02 for
  // paper end.
  uint8_t failure_sensors = 0;
  // impressora_le_cmc7's answer on a printer without a reader.
  int no_cmc7 = 1;
  Authentication authentication{};

  // --- The printer's own pieces ----------------------------------------------
  // Opens the printer at the start; null: nothing to open.
  int (*open)() = nullptr;
  // Prints or queues one line; 0 or an error code.
  int (*print_line)(const char* text, bool expanded) = nullptr;
  // 0 paper present, 1 paper end, 2 failure; null: paper always present.
  int (*paper)() = nullptr;
  // 1 when the drawer is open; null: no drawer sensor.
  int (*drawer)() = nullptr;
  // The drawer pulse; null: no drawer.
  void (*open_drawer)() = nullptr;
  // One empty line of a feed; null: an empty normal line.
  int (*feed_line)() = nullptr;
  // After the feed that ends a document: sends what is queued and cuts
  // (0 without a cutter); null: nothing.
  int (*cut)() = nullptr;
  // The columns; null: the model's, else the plain ones.
  int (*columns)() = nullptr;
  int (*barcode)(int type, const char* text) = nullptr;
  int (*qrcode)(const char* data) = nullptr;
  // Null: no logo (0).
  int (*logo)() = nullptr;

  // --- Whole operations a build writes when its behaviour is its own ---------
  void (*start)() = nullptr;                            // else open, then the core's refresh
  uint8_t (*sensors)() = nullptr;                       // else 0x7C with the paper and drawer bits
  int (*feed_cut)(int16_t lines) = nullptr;             // else feed lines, then cut
  void (*idle)() = nullptr;                             // the core's delay rounds
  uint8_t (*cut_feed_lines)() = nullptr;                // else the model's or plain
  void (*model_name)(char* out, int length) = nullptr;  // else the model's name
  int (*prepare_authentication)(int flag) = nullptr;    // else from `authentication`
  int16_t (*authenticate)(const char* text) = nullptr;  // else 0 (no slip station)
  int (*read_cmc7)(char* out) = nullptr;                // else empty, `no_cmc7`
  Cheque cheque = nullptr;                              // else 0
  int (*barcode_limit)(int type) = nullptr;             // else over `barcodes`
  // Else a null data probe answers 15 and the QR code prints alone.
  int (*qrcode_text)(const char* data, const char* text) = nullptr;
  int (*sat_extract)(int code, const char* text) = nullptr;  // else 2 probe, 1 text
};

// Each build defines it once.
extern const Printer printer;

// --- A slip station's operations --------------------------------------------

// For the builds whose slip station is polled by `P`: the work on the
// document once it came (nothing when the model lacks the device or the
// document never came), then its removal awaited; each answers 0.
template <Poll (*P)(void*), int (*Work)(const char*)>
int16_t slip_authenticate(const char* text) {
  if (text && impressora_recursos() != 0) on_document(P, [&] { Work(text); });
  return 0;
}
template <Poll (*P)(void*), int (*Read)(char*)>
int slip_cmc7(char* out) {
  if (!out) return 0;
  out[0] = '\0';
  if (impressora_tem_cmc7() != 0)
    on_document(P, [&] {
      if (Read(out) != 0) out[0] = '\0';
    });
  return 0;
}
template <Poll (*P)(void*), Cheque Print>
int slip_cheque(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5,
                const char* t6) {
  if (impressora_tem_cheque() == 0) return 0;
  on_document(P, [&] { Print(t1, t2, t3, t4, t5, t6); });
  return 0;
}

}  // namespace fpemu::kit
