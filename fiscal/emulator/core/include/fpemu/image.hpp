// The emulated printer's battery-backed memory: one 31136-byte image whose
// byte offsets are the addresses the host reads with 'P'. Numbers are
// packed BCD, most significant byte first, unless a field says binary
// (binary fields are little-endian, as on the printer's own CPU).
#pragma once
#include <cstddef>
#include <cstdint>

namespace fpemu {

inline constexpr int kTotalizers = 61;
inline constexpr int kItems = 1000;

struct Image {
  uint8_t flags;  // bit 0 fiscal memory missing, bit 1 intervention seen, bit 2 inconsistent
  uint8_t ecf_number[2];
  uint8_t decimals;
  uint8_t tax_rates[14][2];
  uint8_t voucher_types[20][17];  // flag byte (bit 0 negative), 16-character name
  uint8_t payment_names[20][16];
  uint8_t unused_692[40];
  uint8_t owner_lines[5][44];
  uint8_t header_lines[5][44];
  uint8_t iss_discount_block;
  uint8_t unused_1173[3];
  // The checksummed area runs from here through the fiscal coupon counter.
  uint8_t state;
  uint8_t opening_date[3];
  uint8_t coo[3];
  uint8_t day_first_coo[3];
  uint8_t gnf[3];
  uint8_t opening_counter[2];
  uint8_t cancel_counter[2];
  uint8_t grand_total[8];
  uint8_t grand_total_day_start[8];
  uint8_t day_totals[kTotalizers][8];
  uint8_t partials[kTotalizers][8];
  uint8_t subtotal[8];
  uint8_t paid[8];
  uint8_t change[8];
  uint8_t voucher_counters[20][2];
  uint8_t ccf[3];
  uint8_t unused_2252[98];
  uint8_t identification[18];  // the reply of 'Q'; the serial number first
  uint8_t clock_adjusted_today;
  uint8_t document_kind;  // 99 fiscal coupon, 0-19 voucher type
  uint8_t last_coupon_coo[3];
  uint8_t last_document_total[8];
  uint8_t last_document_kind;
  uint8_t unused_2382[6];
  uint8_t brand[20];
  uint8_t model[20];
  uint8_t publicity_printed;
  uint8_t subtotal_line_printed;
  uint8_t unused_2430[32];
  // Ordinal century, year, month, day, hour, minute, second, 0, summer flag.
  uint8_t clock[9];
  uint8_t unused_2471[4];
  uint8_t line_counter;  // binary
  uint8_t checksum[2];   // binary
  uint8_t event_record[12];
  uint8_t reduction_record[200];
  uint8_t cancelled_item[2];
  uint8_t unused_2692[6];
  uint8_t parsed_amount[8];
  uint8_t parsed_rate[2];
  uint8_t unused_2708[35];
  uint8_t parsed_tax_index;
  uint8_t unused_2744[231];
  uint8_t reading_range[6];
  uint8_t owner_record[227];
  uint8_t last_item_amount[8];
  uint8_t last_item_tax;  // 62: none
  uint8_t unused_3217[24];
  uint8_t item_count[2];            // binary
  uint8_t subtotal_line_length[2];  // binary
  uint8_t subtotal_line[59];
  uint8_t unused_3304[41];
  uint8_t authentications_done;
  uint8_t authentication_amount[8];
  uint8_t owner_table[122];  // count (2), current entry (10), 11 entries of 10
  uint8_t unused_3476[12];
  uint8_t descriptive_lines[5][59];
  uint8_t publicity_lines[8][59];
  uint8_t items[kItems][26];  // flags, discount, surcharge, amount, tax index
  uint8_t unused_30255[881];
};

static_assert(sizeof(Image) == 31136);
static_assert(offsetof(Image, flags) == 0);
static_assert(offsetof(Image, ecf_number) == 1);
static_assert(offsetof(Image, decimals) == 3);
static_assert(offsetof(Image, tax_rates) == 4);
static_assert(offsetof(Image, voucher_types) == 32);
static_assert(offsetof(Image, payment_names) == 372);
static_assert(offsetof(Image, owner_lines) == 732);
static_assert(offsetof(Image, header_lines) == 952);
static_assert(offsetof(Image, iss_discount_block) == 1172);
static_assert(offsetof(Image, state) == 1176);
static_assert(offsetof(Image, opening_date) == 1177);
static_assert(offsetof(Image, coo) == 1180);
static_assert(offsetof(Image, day_first_coo) == 1183);
static_assert(offsetof(Image, gnf) == 1186);
static_assert(offsetof(Image, opening_counter) == 1189);
static_assert(offsetof(Image, cancel_counter) == 1191);
static_assert(offsetof(Image, grand_total) == 1193);
static_assert(offsetof(Image, grand_total_day_start) == 1201);
static_assert(offsetof(Image, day_totals) == 1209);
static_assert(offsetof(Image, partials) == 1697);
static_assert(offsetof(Image, subtotal) == 2185);
static_assert(offsetof(Image, paid) == 2193);
static_assert(offsetof(Image, change) == 2201);
static_assert(offsetof(Image, voucher_counters) == 2209);
static_assert(offsetof(Image, ccf) == 2249);
static_assert(offsetof(Image, identification) == 2350);
static_assert(offsetof(Image, clock_adjusted_today) == 2368);
static_assert(offsetof(Image, document_kind) == 2369);
static_assert(offsetof(Image, last_coupon_coo) == 2370);
static_assert(offsetof(Image, last_document_total) == 2373);
static_assert(offsetof(Image, last_document_kind) == 2381);
static_assert(offsetof(Image, brand) == 2388);
static_assert(offsetof(Image, model) == 2408);
static_assert(offsetof(Image, publicity_printed) == 2428);
static_assert(offsetof(Image, subtotal_line_printed) == 2429);
static_assert(offsetof(Image, clock) == 2462);
static_assert(offsetof(Image, line_counter) == 2475);
static_assert(offsetof(Image, checksum) == 2476);
static_assert(offsetof(Image, event_record) == 2478);
static_assert(offsetof(Image, reduction_record) == 2490);
static_assert(offsetof(Image, cancelled_item) == 2690);
static_assert(offsetof(Image, parsed_amount) == 2698);
static_assert(offsetof(Image, parsed_rate) == 2706);
static_assert(offsetof(Image, parsed_tax_index) == 2743);
static_assert(offsetof(Image, reading_range) == 2975);
static_assert(offsetof(Image, owner_record) == 2981);
static_assert(offsetof(Image, last_item_amount) == 3208);
static_assert(offsetof(Image, last_item_tax) == 3216);
static_assert(offsetof(Image, item_count) == 3241);
static_assert(offsetof(Image, subtotal_line_length) == 3243);
static_assert(offsetof(Image, subtotal_line) == 3245);
static_assert(offsetof(Image, authentications_done) == 3345);
static_assert(offsetof(Image, authentication_amount) == 3346);
static_assert(offsetof(Image, owner_table) == 3354);
static_assert(offsetof(Image, descriptive_lines) == 3488);
static_assert(offsetof(Image, publicity_lines) == 3783);
static_assert(offsetof(Image, items) == 4255);

// The checksummed area: the state through the fiscal coupon counter.
inline constexpr std::size_t kChecksumFirst = 1176;
inline constexpr std::size_t kChecksumLast = 2251;
static_assert(offsetof(Image, ccf) + sizeof(Image::ccf) - 1 == kChecksumLast);

// The process's one image (zero at load).
extern Image image;

inline uint8_t* image_bytes() { return reinterpret_cast<uint8_t*>(&image); }

// The 16-bit checksum over addresses 1176-2251 of an image.
uint16_t image_checksum(const Image& im);
// Stores the checksum of the image at its address.
void store_checksum(Image& im);
// Whether the stored checksum is the image's.
bool checksum_ok(const Image& im);

inline uint16_t get_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void put_le16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace fpemu
