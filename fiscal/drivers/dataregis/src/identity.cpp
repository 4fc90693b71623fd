// Which printer this is: the firmware version, the model, the version and
// manufacture records, the configuration record, the firmware tests and the
// document state.
#include <cstring>

#include "driver.hpp"

namespace fpdrg {

namespace {

constexpr Model kModels[] = {
    {0x01, 1, "ECF-IF 300-EP", 2},
    {0x02, 2, "ECF-IF 375-EP", 11},
    {0x03, 3, "ECF-IF 950-EP", 11},
    {0x05, 4, "ECF-IF DT-4000", 11},
};

// A character outside the hex digits counts as 0 instead of failing, so a caller that must tell
// the two apart tests is_hex first.
int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}
bool is_hex(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
uint8_t hex_pair(const uint8_t* p) {
  return static_cast<uint8_t>((hex_value(p[0]) << 4) | hex_value(p[1]));
}

// The seven-character serial field into bytes 0-3.
void pack_serial(uint8_t* out, const uint8_t* s) {
  // The seventh character decides the layout. "1234567" gives 01 23 45 67, with the first digit
  // alone in byte 0; "123456" followed by a blank gives 00 12 34 56.
  if (is_hex(s[6])) {
    out[0] = static_cast<uint8_t>(hex_value(s[0]));
    for (int i = 0; i < 3; ++i) out[1 + i] = hex_pair(s + 1 + 2 * i);
  } else {
    out[0] = 0;
    for (int i = 0; i < 3; ++i) out[1 + i] = hex_pair(s + 2 * i);
  }
}

// Writes 21 bytes, 20 of blank-padded text and a NUL, and cuts longer text at 20. The two texts of
// the configuration rely on that width: 53 + 21 = 74.
void pad_text(uint8_t* out, const char* text) {
  std::memset(out, ' ', 20);
  const std::size_t n = strnlen(text, 20);
  std::memcpy(out, text, n);
  out[20] = 0;
}

uint8_t* shared_cfg() { return reinterpret_cast<uint8_t*>(ECFIF_aponta_cfg()); }

int version_read() {
  int* word = ECFIF_aponta_versao_firmware();
  // The word is its own cache: non-zero means already read, and no exchange takes place.
  // fill_configuration zeroes it to force a fresh read.
  if (*word != 0) return 0;
  const bool dialect03 = settings().versao_03 != 0;
  const int size = dialect03 ? 210 : 254;
  const int at = dialect03 ? 0 : 38;
  const int r = dialect03 ? ECFDREG_exec_argum('P', "S") : ECFDREG_exec('l');
  const Link& l = link();
  // The digits are taken at fixed offsets, so a reply of another length is rejected with 39 rather
  // than read at the wrong place.
  if (r != 0 || l.reply_count != size) {
    *word = 0;
    return 39;
  }
  // Byte t[2] separates the two numbers and is skipped: "03.05" gives 0x0305.
  const uint8_t* t = l.reply + at;
  *word = (low_nibbles(t[0], t[1]) << 8) | low_nibbles(t[3], t[4]);
  return 0;
}

int fill_configuration(uint8_t* cfg) {
  std::memset(cfg, 0, sizeof(ECFIF_cfg));
  *ECFIF_aponta_versao_firmware() = 0;
  int r = ECFIF_versao();
  if (r != 0) return r;
  // Copied before ECFIF_le_fabricacao, whose own exchanges overwrite link().returned.
  std::memcpy(cfg + 2, link().returned, 24);
  const int word = *ECFIF_aponta_versao_firmware();
  cfg[0] = static_cast<uint8_t>(word & 0xFF);  // minor first
  cfg[1] = static_cast<uint8_t>((word >> 8) & 0xFF);
  r = ECFIF_le_fabricacao();
  if (r != 0) return r;
  std::memcpy(cfg + 26, link().returned, 18);

  const bool dialect03 = settings().versao_03 != 0;
  uint8_t rec[254];
  r = dialect03 ? le_registro_resposta(rec, 228, 'g', "SN", 0)
                : le_registro_resposta(rec, 254, 'l', nullptr, 0);
  if (r != 0) return r;
  const int number = dialect03 ? 4 : 14;
  const int date = dialect03 ? 13 : 0;
  // Three digits in two bytes: '1', '2', '3' become 01 23.
  cfg[44] = rec[number] & 0x0F;
  cfg[45] = low_nibbles(rec[number + 1], rec[number + 2]);
  // The step of 3 passes over one separator after each pair: "12/34/56" gives 12 34 56.
  for (int i = 0; i < 3; ++i) cfg[47 + i] = low_nibbles(rec[date + 3 * i], rec[date + 3 * i + 1]);

  uint8_t day[80];
  r = le_registro_resposta(day, dialect03 ? 80 : 36, 'd', nullptr, 0);
  if (r != 0) return r;
  const int coo = dialect03 ? 15 : 14;
  // Six digits without separators, hence the step of 2: "001234" gives 00 12 34.
  for (int i = 0; i < 3; ++i) cfg[50 + i] = low_nibbles(day[coo + 2 * i], day[coo + 2 * i + 1]);

  r = ECFDREG_le_estado_do_ecf(cfg + 46);
  if (r != 0) return r;
  pad_text(cfg + 53, "Dataregis");
  const Model* m = find_model((word >> 8) & 0xFF);
  pad_text(cfg + 74, m ? m->text : "Modelo desconhecido");
  return 0;
}

int manufacture(uint8_t* out) {
  // Both dialects need two replies, and a failure of the second leaves this record half filled,
  // which is why ECFIF_le_fabricacao builds it in a local array.
  std::memset(out, 0, 18);
  uint8_t rec[254];
  int r;
  if (settings().versao_03) {
    r = le_registro_resposta(rec, 210, 'P', "S", 0);
    if (r != 0) return r;
    pack_serial(out, rec + 13);
    r = le_registro_resposta(rec, 228, 'g', "SN", 0);
    if (r != 0) return r;
    out[4] = 0;
    out[5] = 1;
    out[6] = low_nibbles(rec[87], rec[88]);
    out[7] = low_nibbles(rec[89], rec[90]);
    // The reductions left of 2555, as four decimal digits.
    const int used =
        (rec[87] & 0x0F) * 1000 + (rec[88] & 0x0F) * 100 + (rec[89] & 0x0F) * 10 + (rec[90] & 0x0F);
    int left = 2555 - used;
    // A count above 2555 would make the remainder negative and spoil the digit arithmetic below,
    // so it stops at 0.
    if (left < 0) left = 0;
    // With "0012" used, 2555 - 12 = 2543 is stored as 0x25 0x43.
    out[12] = static_cast<uint8_t>(((left / 1000) << 4) | ((left / 100) % 10));
    out[13] = static_cast<uint8_t>((((left / 10) % 10) << 4) | (left % 10));
  } else {
    r = le_registro_resposta(rec, 254, 'l', nullptr, 0);
    if (r != 0) return r;
    pack_serial(out, rec + 31);
    r = le_registro_resposta(rec, 53, 'o', nullptr, 0);
    if (r != 0) return r;
    // Seven digits right-aligned in four bytes: "0010012" gives 00 01 00 12.
    out[4] = rec[0] & 0x0F;
    out[5] = low_nibbles(rec[1], rec[2]);
    out[6] = low_nibbles(rec[3], rec[4]);
    out[7] = low_nibbles(rec[5], rec[6]);
    out[12] = low_nibbles(rec[49], rec[50]);
    out[13] = low_nibbles(rec[51], rec[52]);
  }
  out[8] = 0x00;
  out[9] = 0x09;
  out[10] = 0x00;
  out[11] = 0x10;
  // Both pairs spell 2555 in BCD, the figure the 03 branch counts down from.
  out[14] = out[16] = 0x25;
  out[15] = out[17] = 0x55;
  return 0;
}

// The minor of a read configuration, or -1.
int configured_minor() {
  // The first call may run the whole series of configuration exchanges. The -1 of a failure equals
  // no minor, so the firmware tests then answer no.
  if (ECFIF_pega_configuracao() != 0) return -1;
  return shared_cfg()[0];
}

}  // namespace

// The row belongs to a static table and must not be freed; an unlisted major gives null, which
// callers have to test.
const Model* find_model(int major) {
  for (const auto& m : kModels) {
    if (m.major == major) return &m;
  }
  return nullptr;
}

void version_record(uint8_t* out, int word, const Model& m) {
  const bool dialect03 = settings().versao_03 != 0;
  // Bytes not set below stay 0. Major comes before minor here, the reverse of bytes 0 and 1 of the
  // configuration this record is copied into.
  std::memset(out, 0, 24);
  out[0] = static_cast<uint8_t>((word >> 8) & 0xFF);
  out[1] = static_cast<uint8_t>(word & 0xFF);
  out[2] = 101;
  out[3] = 40;
  out[4] = 8;
  out[5] = 1;
  out[6] = 45;
  out[8] = m.cheque_flags;
  out[13] = 3;
  out[15] = 10;
  out[16] = dialect03 ? 32 : 20;
  out[17] = 1;
  out[20] = dialect03 ? 15 : 8;
  out[21] = dialect03 ? 10 : 4;
  out[22] = (m.code == 3 || m.code == 4) ? 1 : 0;
}

}  // namespace fpdrg

using namespace fpdrg;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_apenas_versao(void) { return guarded(39, version_read); }

ECFIF_API int VR_STDCALL ECFIF_versao(void) {
  return guarded(39, [] {
    const int r = ECFIF_apenas_versao();
    if (r != 0) return r;
    const int word = *ECFIF_aponta_versao_firmware();
    const Model* m = find_model((word >> 8) & 0xFF);
    // An unlisted major ends with 39 before the model and columns settings are touched.
    if (!m) return 39;
    settings().modelo_ecf = m->code;
    settings().colunas_ecf = 40;
    Link& l = link();
    version_record(l.returned, word, *m);
    l.returned_length = 24;
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_configuracao(ECFIF_cfg* cfg) {
  return guarded(kNoMemory, [&] {
    if (!cfg) return 2;
    return fill_configuration(reinterpret_cast<uint8_t*>(cfg));
  });
}

ECFIF_API int VR_STDCALL ECFIF_pega_configuracao(void) {
  return guarded(kNoMemory, [] {
    uint8_t* cfg = shared_cfg();
    // These bytes are the major and minor copied from the version record, so a non-zero one marks
    // a configuration already read.
    if (cfg[2] != 0 || cfg[3] != 0) return 0;
    const int r = ECFIF_le_configuracao(ECFIF_aponta_cfg());
    if (r != 0) {
      // Bytes 2 and 3 stay 0 so that the next call tries again. The four values are those
      // version_record puts at its bytes 3 to 6, which land at 5 to 8 here.
      std::memset(cfg, 0, sizeof(ECFIF_cfg));
      cfg[5] = 40;
      cfg[6] = 8;
      cfg[7] = 1;
      cfg[8] = 45;
    }
    return r;
  });
}

ECFDREG_API int VR_STDCALL ECFDREG_eh_versao_03(void) {
  return guarded(0, [] { return configured_minor() == 0x03 ? 1 : 0; });
}

ECFDREG_API int VR_STDCALL ECFDREG_eh_versao_05(void) {
  return guarded(0, [] {
    const int minor = configured_minor();
    // Minors 05 and 06 share the same reply layouts; ECFIF_modo_multiplicacao is where they
    // differ.
    return minor == 0x05 || minor == 0x06 ? 1 : 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_modo_multiplicacao(void) {
  return guarded(-1, [] { return configured_minor() == 0x06 ? 0 : -1; });
}

ECFIF_API int VR_STDCALL ECFIF_le_fabricacao(void) {
  return guarded(kNoMemory, [] {
    uint8_t record[18];
    const int r = manufacture(record);
    if (r != 0) return r;
    Link& l = link();
    std::memcpy(l.returned, record, 18);
    l.returned_length = 18;
    return 0;
  });
}

ECFDREG_API int VR_STDCALL ECFDREG_le_estado_do_ecf(uint8_t* estado) {
  return guarded(kNoMemory, [&] {
    if (!estado) return 2;
    const int r = ECFDREG_exec('R');
    if (r != 0) return r;
    const Link& l = link();
    // An empty reply becomes letter 0 and is decided by the default case.
    const int letter = l.reply_count > 0 ? l.reply[0] : 0;
    const int state = document_state();
    int value;
    switch (letter) {
      case 'A':
        value = 1;
        break;
      case 'F':
        value = 6;
        break;
      case 'I':
        value = 4;
        break;
      case 'V':
        value = 3;
        break;
      case 'O':
        value = 2;
        break;
      case 'L':
        // The letters 'L' and 'R' are ambiguous alone, so the persisted document state settles
        // them: 'R' gives 5 in state 3 and 9 otherwise.
        value = state == 6 ? 9 : 2;
        break;
      case 'R':
        value = state == 3 ? 5 : 9;
        break;
      default:
        // With an unlisted letter the persisted state decides alone: 6 gives 9, 3 gives 5, the
        // rest 2.
        value = state == 6 ? 9 : state == 3 ? 5 : 2;
        break;
    }
    *estado = static_cast<uint8_t>(value);
    return 0;
  });
}

}  // extern "C"
