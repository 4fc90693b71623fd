// Identity, settings, state and payment forms as the document operations
// see them, and the field formatting of their parameters.
#include <cstring>

#include "docs.hpp"
#include "session.hpp"

namespace fpbm::doc {

// Both outputs get their defaults before the read, so a caller that ignores the result still sees
// 0 lines and no cut.
bool read_configuration(int* feed_lines, bool* cuts) {
  *feed_lines = 0;
  *cuts = false;
  if (ECFIF_pega_configuracao() != 0) return false;
  const auto* raw = reinterpret_cast<const unsigned char*>(ECFIF_aponta_cfg());
  *feed_lines = raw[6];
  *cuts = (raw[9] & 1) != 0;
  return true;
}

// Writes out only on success, so on failure the caller's value stays. A null out is accepted when
// only the result matters.
int read_printer_state(uint8_t* out) {
  uint8_t state = 0;
  const int r = le_estado(&state);
  if (r == 0 && out) *out = state;
  return r;
}

int form_count() { return extended_set() ? 20 : 50; }

int load_forms() { return carrega_formas_pagto(); }

const char* form_name(int form) {
  // Forms count from 1 here and from 0 in payform_name. The empty text spares callers a null
  // check.
  const char* name = payform_name(form - 1);
  return name ? name : "";
}

// With width 3, "7" gives "007" and "1234" gives "234". The text must not be null.
void zero_fill(std::string& out, const char* text, std::size_t width) {
  const std::size_t n = std::strlen(text);
  if (n >= width) {
    out.append(text + n - width, width);
  } else {
    out.append(width - n, '0');
    out.append(text, n);
  }
}

// Keeps the leftmost width characters of a longer text, unlike zero_fill. strnlen stops at width,
// so a field without its NUL is not read past that.
void blank_fill(std::string& out, const char* text, std::size_t width) {
  const std::size_t n = strnlen(text, width);
  out.append(text, n);
  out.append(width - n, ' ');
}

// With width 5, "Rio" gives two blanks and then the text. A longer text loses its end, not its
// beginning.
void right_blank(std::string& out, const char* text, std::size_t width) {
  const std::size_t n = strnlen(text, width);
  out.append(width - n, ' ');
  out.append(text, n);
}

const char* skip_zeros(const char* text) {
  while (*text == '0') ++text;
  return text;
}

void amount_field(std::string& out, const char* text, std::size_t width) {
  // Only the part appended here is converted, so blanks of earlier fields in out survive. Blanks
  // inside the text also become '0': " 150" in width 6 gives "000150".
  const std::size_t start = out.size();
  right_blank(out, text, width);
  for (std::size_t i = start; i < out.size(); ++i) {
    if (out[i] == ' ') out[i] = '0';
  }
}

// Leading blanks are skipped and null gives 0. "1250" gives 1250, while "12,50" stops at the comma
// and gives 12.
uint64_t cents(const char* text) {
  uint64_t v = 0;
  if (!text) return 0;
  while (*text == ' ') ++text;
  for (; *text >= '0' && *text <= '9'; ++text) v = v * 10 + static_cast<uint64_t>(*text - '0');
  return v;
}

// Fills from the right: 7 in width 2 gives "07". Higher digits that do not fit are dropped, so 123
// in width 2 gives "23".
std::string digits(uint64_t v, int width) {
  std::string s(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0 && v; --i, v /= 10)
    s[static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
  return s;
}

// The block is 29, 59 or 139 characters long. The address goes only after a name, and the old
// command set takes the document alone.
void identification(std::string& out, const char* document, const char* name, const char* address) {
  blank_fill(out, document ? document : "", 29);
  if (!extended_set() || !name || !*name) return;
  blank_fill(out, name, 30);
  if (address && *address) blank_fill(out, address, 80);
}

void clear_publicity() { vorn::drv::limpa_linhas_mensagem(block().publicity, 8); }

bool driver_kept_nf() { return driver_kept_nonfiscal(); }

void clear_identification() {
  Block& b = block();
  std::memset(b.consumer_document, 0, sizeof b.consumer_document);
  std::memset(b.consumer_name, 0, sizeof b.consumer_name);
  std::memset(b.consumer_address, 0, sizeof b.consumer_address);
  mark_changed();
}

// A field filled to its last byte has no NUL and would be read past its end as a C string, so it
// counts as absent.
const char* stored(const char* field, std::size_t size) {
  const std::size_t n = strnlen(field, size);
  return n > 0 && n < size ? field : nullptr;
}

}  // namespace fpbm::doc
