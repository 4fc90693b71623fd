// Identity, settings, state and payment forms as the document operations
// see them, and the field formatting of their parameters.
#include <cstring>

#include "docs.hpp"

namespace fpbm::doc {

namespace {
Settings g_settings;
char g_forms[50][17];
bool g_forms_loaded = false;

const unsigned char* data() { return protocol_buffer() ? protocol_buffer() + 3 : nullptr; }
int data_length() { return reply_length() > 3 ? reply_length() - 3 : 0; }

// n BCD bytes of the reply's data at offset as a digit text.
std::string bcd(int offset, int n) {
  std::string s;
  const unsigned char* d = data();
  for (int i = 0; i < n; ++i) {
    const unsigned char b = d && offset + i < data_length() ? d[offset + i] : 0;
    s.push_back(static_cast<char>('0' + ((b >> 4) & 15) % 10));
    s.push_back(static_cast<char>('0' + (b & 15) % 10));
  }
  return s;
}
}  // namespace

Settings& settings() { return g_settings; }

int read_printer_state(uint8_t* out) {
  int r = le_parametro(17);
  if (r != 0) return r;
  const unsigned f = data_length() > 0 ? data()[0] : 0;
  const int ds = document_state();
  int state;
  if (f & 1) {
    if (!(f & 2)) {
      state = 3;
    } else {
      if ((r = le_parametro(22)) != 0) return r;
      const std::string paid = bcd(0, 7);
      if (paid.find_first_not_of('0') == std::string::npos) {
        state = 6;
      } else {
        if ((r = exec(29)) != 0) return r;
        state = paid >= bcd(0, 7) ? 7 : 6;
      }
    }
  } else if (f & 8) {
    state = 51;
    if (ds != kDayClosed) set_document_state(kDayClosed);
  } else {
    if ((r = le_parametro(27)) != 0) return r;
    const std::string date = bcd(0, 3);
    const bool day_open = date.find_first_not_of('0') != std::string::npos;
    static const int kIdle[6] = {0, 2, 5, 4, 9, 2};
    static const int kOpen[6] = {2, 52, 5, 4, 9, 52};
    state = day_open ? kOpen[ds] : kIdle[ds];
    if (!day_open && ds == 0) state = block().opening == 6 ? 2 : 1;
    if ((!day_open && (ds == 1 || ds == 5)) || (day_open && ds == 1)) set_document_state(kNoDocument);
  }
  if (out) *out = static_cast<uint8_t>(state);
  return 0;
}

void forget_forms() { g_forms_loaded = false; }

int form_count() { return extended_set() ? 20 : 50; }

int load_forms() {
  if (g_forms_loaded) return 0;
  const bool ext = extended_set();
  const int r = le_parametro(ext ? 49 : 32);
  if (r != 0) return r;
  std::memset(g_forms, 0, sizeof g_forms);
  const int n = form_count();
  for (int i = 0; i < n; ++i) {
    const int at = ext ? 16 * i : 1 + 16 * i;
    int len = 0;
    while (len < 16 && at + len < data_length() && data()[at + len] != 0) ++len;
    if (len == 0) continue;
    std::memcpy(g_forms[i], data() + at, static_cast<std::size_t>(len));
    std::memset(g_forms[i] + len, ' ', static_cast<std::size_t>(16 - len));
  }
  g_forms_loaded = true;
  return 0;
}

const char* form_name(int form) {
  if (!g_forms_loaded || form < 1 || form > 50) return "";
  return g_forms[form - 1];
}

void zero_fill(std::string& out, const char* text, std::size_t width) {
  const std::size_t n = std::strlen(text);
  if (n >= width) {
    out.append(text + n - width, width);
  } else {
    out.append(width - n, '0');
    out.append(text, n);
  }
}

void blank_fill(std::string& out, const char* text, std::size_t width) {
  const std::size_t n = strnlen(text, width);
  out.append(text, n);
  out.append(width - n, ' ');
}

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
  const std::size_t start = out.size();
  right_blank(out, text, width);
  for (std::size_t i = start; i < out.size(); ++i) {
    if (out[i] == ' ') out[i] = '0';
  }
}

uint64_t cents(const char* text) {
  uint64_t v = 0;
  if (!text) return 0;
  while (*text == ' ') ++text;
  for (; *text >= '0' && *text <= '9'; ++text) v = v * 10 + static_cast<uint64_t>(*text - '0');
  return v;
}

std::string digits(uint64_t v, int width) {
  std::string s(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0 && v; --i, v /= 10) s[static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
  return s;
}

void identification(std::string& out, const char* document, const char* name, const char* address) {
  blank_fill(out, document ? document : "", 29);
  if (!extended_set() || !name || !*name) return;
  blank_fill(out, name, 30);
  if (address && *address) blank_fill(out, address, 80);
}

void clear_publicity() { vorn::drv::limpa_linhas_mensagem(block().publicity, 8); }

bool driver_kept_nf() {
  return document_state() == kNonFiscal && (get_i32(block().nf_index) == 29 || !extended_set());
}

}  // namespace fpbm::doc
