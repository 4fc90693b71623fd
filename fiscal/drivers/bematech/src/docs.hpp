// What the document operations (receipts, non-fiscal and linked receipts,
// reports, bar codes) share: printer identity and settings they read, the
// field formatting of their parameters and a few small helpers.
#pragma once
#include <cstdint>
#include <string>

#include "driver.hpp"

namespace fpbm::doc {

// Printer identity and settings as the session found and set them.
inline int model() { return fpbm::model(); }
inline int columns() { return fpbm::columns(); }
inline bool extended_set() { return fpbm::ext_commands(); }
// From the configuration record (descriptor bytes): false when it cannot
// be read, and then no feed lines and no cut.
bool read_configuration(int* feed_lines, bool* cuts);

// The printer's document state (ECFIF_estado); keeps the block's document
// state in step.
int read_printer_state(uint8_t* out);
// The payment forms, loaded once from the printer; names of 16 characters.
int load_forms();
int form_count();                 // 20 with the extended set, 50 with the old
const char* form_name(int form);  // 1-based; "" when not loaded or outside

// The description limit of the last command-9/56 item (0 before any).
int& description_limit();

// Field formatting. Zero-filled: right-aligned, '0' on the left, a longer
// text keeping its rightmost characters.
void zero_fill(std::string& out, const char* text, std::size_t width);
void blank_fill(std::string& out, const char* text, std::size_t width);   // left-aligned
void right_blank(std::string& out, const char* text, std::size_t width);  // right-aligned
// The text without its leading zeros.
const char* skip_zeros(const char* text);
// Right-aligned in width with blanks turned into '0'.
void amount_field(std::string& out, const char* text, std::size_t width);
// An unsigned amount text in cents (digits up to the first other character).
uint64_t cents(const char* text);
std::string digits(uint64_t v, int width);
// The consumer identification block of commands 0, 14, 66 and 77.
void identification(std::string& out, const char* document, const char* name, const char* address);
inline const char* shown(const char* t) { return t && *t ? t : "(null)"; }
// The identification kept in the block for the receipt being opened.
void clear_identification();
// A field of the block as a text: null when empty or without its NUL.
const char* stored(const char* field, std::size_t size);

inline int send(int command, const std::string& params) {
  return exec_argum(command, reinterpret_cast<const unsigned char*>(params.data()),
                    static_cast<int>(params.size()));
}

// Message lines of the block (publicity and item description).
void clear_publicity();
bool driver_kept_nf();  // document state 3 and (index 29 or the old set)

// The application identification is kept for the process; tests start
// again from none.
void forget_application_id();

// Operations shared between the files.
int fecha_cupom(const char* const texts[8]);
int fim_cnf();
bool closing_nf();  // fim_cnf is closing a receipt through fecha_cupom
int fim_cnf_vinc();
int imprime_total();
int fim_relat();
int id_aplicacao_resend();
int abre_vinculado(const char* document, const char* name, const char* address);
int add_line(bool expanded, const char* text);
int permite_codbarras();

}  // namespace fpbm::doc
