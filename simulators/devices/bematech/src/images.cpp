// The answers of the reading commands and the parameter reads, built from
// the model's counters. NOTES.md in the simulator folder lists the layout.
#include <cstdio>

#include "fiscal.hpp"

namespace vorn::sim::bematech {

namespace {

// Overwrites bytes in place, so an image keeps its size as long as at plus the length of bytes
// stays inside it. Past the end, replace would lengthen the image, and an offset beyond its size
// throws, so the offsets below must fit the size set at the top of each image.
void put(std::string& img, std::size_t at, const std::string& bytes) {
  img.replace(at, bytes.size(), bytes);
}

// Gives three bytes: day, month and two-digit year. Day 0 stands for no date and gives three zero
// bytes, so 1 January 1970 itself cannot be written; day 1 gives 02 01 70.
std::string date_bcd(int64_t day) {
  if (day == 0) return std::string(3, '\0');
  int y, m, d;
  civil_date(day, y, m, d);
  return bcd(static_cast<uint64_t>(d), 1) + bcd(static_cast<uint64_t>(m), 1) +
         bcd(static_cast<uint64_t>(y % 100), 1);
}

}  // namespace

// Command 26: the count of programmed rates, then 16 rates of 2 BCD bytes.
std::string FiscalModel::image26() const {
  std::string img(33, '\0');
  int count = 0;
  for (int i = 0; i < kRates; ++i) {
    // Counts the nonzero rates, not the highest one in use. With rates at indexes 0 and 3 the
    // count is 2, and the second still sits at its own offset, 1 + 2 x 3 = 7.
    count += s_.rates[static_cast<std::size_t>(i)] != 0;
    put(img, 1 + 2 * static_cast<std::size_t>(i),
        bcd(static_cast<uint64_t>(s_.rates[static_cast<std::size_t>(i)]), 2));
  }
  img[0] = static_cast<char>(count);
  return img;
}

// Command 27: the day's totals (219 bytes).
std::string FiscalModel::image27() const {
  std::string img(219, '\0');
  // Sixteen totals of 7 bytes fill offsets 0 to 111, which is why the ICMS discounts start at 112.
  for (std::size_t i = 0; i < kRates; ++i) put(img, 7 * i, bcd(s_.totals[i], 7));
  put(img, 112, bcd(s_.discounts[0], 7));
  put(img, 119, bcd(s_.surcharges[0], 7));
  put(img, 126, bcd(s_.cancellations[0], 7));
  put(img, 133, bcd(s_.totals[kF], 7));
  put(img, 140, bcd(s_.totals[kI], 7));
  put(img, 147, bcd(s_.totals[kN], 7));
  put(img, 154, bcd(s_.discounts[1], 7));
  put(img, 161, bcd(s_.surcharges[1], 7));
  put(img, 168, bcd(s_.cancellations[1], 7));
  put(img, 175, bcd(s_.totals[kSF], 7));
  put(img, 182, bcd(s_.totals[kSI], 7));
  put(img, 189, bcd(s_.totals[kSN], 7));
  // Driver-kept supplies count into the non-fiscal total here, while withdrawals get their own
  // field at 203.
  uint64_t nf = s_.supply;
  for (auto v : s_.nf_totals) nf += v;
  put(img, 196, bcd(nf, 7));
  put(img, 203, bcd(s_.withdrawal, 7));
  put(img, 210, bcd(s_.gt, 9));
  return img;
}

// The counters both the X data and a Z's image open with, from offset 1.
void FiscalModel::put_counters(std::string& img) const {
  // Offset 0 is left to the caller's zero fill. The last counter ends at 19, and both callers go
  // on from 20.
  put(img, 1, bcd(static_cast<uint64_t>(s_.cro), 2));
  put(img, 3, bcd(static_cast<uint64_t>(s_.crz), 2));
  put(img, 5, bcd(static_cast<uint64_t>(s_.coo), 3));
  put(img, 8, bcd(static_cast<uint64_t>(s_.gnf), 3));
  put(img, 11, bcd(static_cast<uint64_t>(s_.ccf), 3));
  put(img, 14, bcd(static_cast<uint64_t>(s_.grg), 3));
  put(img, 17, bcd(static_cast<uint64_t>(s_.cdc), 3));
}

// Command 87: the X data (436 bytes).
std::string FiscalModel::image87() const {
  std::string img(436, '\0');
  put_counters(img);
  // Three bytes here, but two in image88, so the fields after it do not line up between the two
  // images.
  put(img, 20, bcd(static_cast<uint64_t>(s_.ncn), 3));
  put(img, 23, bcd(s_.gt, 9));
  // The gross sold since the last Z. The subtraction is unsigned, so gt must not fall below
  // gt_at_z: 150000 less 120000 gives 30000 cents, while a smaller gt would wrap to a huge number.
  put(img, 32, bcd(s_.gt - s_.gt_at_z, 9));
  for (std::size_t j = 0; j < kRates; ++j) put(img, 42 + 7 * j, bcd(s_.totals[j], 7));
  put(img, 154, bcd(s_.discounts[0], 7));
  put(img, 161, bcd(s_.surcharges[0], 7));
  put(img, 168, bcd(s_.cancellations[0], 7));
  put(img, 175, bcd(s_.discounts[1], 7));
  put(img, 182, bcd(s_.surcharges[1], 7));
  put(img, 189, bcd(s_.cancellations[1], 7));
  // Relies on the order of TaxSlot from kF on: F, I, N, then SF, SI, SN. For k = 3 this writes kSF
  // at 217; reordering the enum would silently move the fields.
  for (std::size_t k = 0; k < 6; ++k) put(img, 196 + 7 * k, bcd(s_.totals[kF + k], 7));
  for (std::size_t j = 0; j < kRates; ++j)
    put(img, 238 + 2 * j, bcd(static_cast<uint64_t>(s_.rates[j]), 2));
  put(img, 270, date_bcd(s_.movement_day));
  // The clock is read once for both date and time, so the pair cannot straddle midnight.
  const int64_t now = clock_seconds();
  put(img, 273, date_bcd(now / 86400));
  // Splits the seconds of the day: 52330 gives 14, 32 and 10. The bytes from 279 on stay zero.
  put(img, 276,
      bcd(static_cast<uint64_t>(now % 86400 / 3600), 1) +
          bcd(static_cast<uint64_t>(now % 3600 / 60), 1) + bcd(static_cast<uint64_t>(now % 60), 1));
  return img;
}

// Command 88: the image of a Z (621 bytes), made when the Z runs.
std::string FiscalModel::image88() const {
  std::string img(621, '\0');
  put_counters(img);
  put(img, 20, bcd(static_cast<uint64_t>(s_.ncn), 2));
  put(img, 22, bcd(static_cast<uint64_t>(s_.cancelled_nf), 2));
  // Ends at 32; the bytes from there up to the grand total at 150 stay zero.
  put(img, 24, bcd(s_.gt - s_.gt_at_z, 9));
  put(img, 150, bcd(s_.gt, 9));
  for (std::size_t j = 0; j < kRates; ++j) put(img, 159 + 7 * j, bcd(s_.totals[j], 7));
  // Exempt, not taxed and substitution, first for ICMS and then for ISS.
  const int kinds[] = {kI, kN, kF, kSI, kSN, kSF};
  // The table is needed because this order differs from the enum's: k = 2 puts kF at 285.
  for (std::size_t k = 0; k < 6; ++k)
    put(img, 271 + 7 * k, bcd(s_.totals[static_cast<std::size_t>(kinds[k])], 7));
  put(img, 313, bcd(s_.discounts[0], 7));
  put(img, 320, bcd(s_.discounts[1], 7));
  put(img, 327, bcd(s_.cancellations[0], 7));
  put(img, 334, bcd(s_.cancellations[1], 7));
  put(img, 341, bcd(s_.surcharges[0], 7));
  put(img, 348, bcd(s_.surcharges[1], 7));
  // Thirty totals end exactly at 565, where the supply field starts, so the cap stops a longer
  // list from running into the fields behind it. Places without an operation stay zero.
  for (std::size_t k = 0; k < 30 && k < s_.nf_totals.size(); ++k)
    put(img, 355 + 7 * k, bcd(s_.nf_totals[k], 7));
  put(img, 565, bcd(s_.supply, 7));
  put(img, 572, bcd(s_.withdrawal, 7));
  for (std::size_t j = 0; j < kRates; ++j)
    put(img, 586 + 2 * j, bcd(static_cast<uint64_t>(s_.rates[j]), 2));
  // A Z being built can carry a day other than today through z_date_; with 0 there, the clock's
  // day is used.
  put(img, 618, date_bcd(z_date_ != 0 ? z_date_ : today()));
  return img;
}

// Command 6255 (old set): the last Z's block (308 bytes). Its grand total
// is read with the status byte before it as its top byte.
std::string FiscalModel::image6255() const {
  std::string img(308, '\0');
  // Dropping the first of the nine bytes leaves eight, so the next field starts at 8.
  put(img, 0, bcd(s_.gt, 9).substr(1));
  put(img, 8, bcd(s_.cancellations[0] + s_.cancellations[1], 7));
  put(img, 15, bcd(s_.discounts[0] + s_.discounts[1], 7));
  put(img, 22, bcd(static_cast<uint64_t>(s_.crz), 2));
  put(img, 24, bcd(static_cast<uint64_t>(s_.cro), 2));
  put(img, 26, bcd(s_.gt - s_.gt_at_z, 9));
  for (std::size_t k = 0; k < kRates + 3; ++k) put(img, 54 + 7 * k, bcd(s_.totals[k], 7));
  put(img, 187, bcd(s_.surcharges[0] + s_.surcharges[1], 7));
  for (std::size_t j = 0; j < kRates; ++j)
    put(img, 194 + 2 * j, bcd(static_cast<uint64_t>(s_.rates[j]), 2));
  put(img, 282, bcd(static_cast<uint64_t>(s_.coo), 3));
  put(img, 285, date_bcd(z_date_ != 0 ? z_date_ : today()));
  return img;
}

// Returns false for a number it does not serve in the chosen set, leaving data untouched. Numbers
// 49 and 50 exist in the newer set, 32 and 33 in the old one; the other cases serve both.
bool FiscalModel::parameter(int n, bool old, std::string& data) const {
  // Returns true so that a case can fill data and leave in one statement.
  auto b = [&](uint64_t v, int bytes) {
    data = bcd(v, bytes);
    return true;
  };
  switch (n) {
    case 3:
      return b(s_.gt, 9);
    case 4:
      return b(s_.cancellations[0] + s_.cancellations[1], 7);
    case 5:
      return b(s_.discounts[0] + s_.discounts[1], 7);
    case 6:
      return b(static_cast<uint64_t>(s_.coo), 3);
    case 7:
      return b(static_cast<uint64_t>(s_.gnf), 3);
    case 8:
      return b(static_cast<uint64_t>(s_.ncn), 2);
    case 9:
      return b(static_cast<uint64_t>(s_.crz), 2);
    case 10:
      return b(static_cast<uint64_t>(s_.cro), 2);
    case 11:
      return b(1, 2);
    case 12:
      // Counts the whole item list without looking at the cancelled flag.
      return b(s_.items.size(), 2);
    case 17: {
      // One byte of flags. A totalled fiscal receipt gives 1 + 2 = 3, and 0x20 is added while
      // there is no closed receipt left to cancel, making 0x23.
      int f = 0;
      if (s_.doc == Doc::kFiscal) f |= 1;
      if (s_.totalled && (s_.doc == Doc::kFiscal || s_.doc == Doc::kNonFiscal)) f |= 2;
      if (s_.summer) f |= 4;
      if (day_closed()) f |= 8;
      if (s_.last_receipt == 0) f |= 0x20;
      if (s_.crz >= (old ? 2280 : 2046)) f |= 0x80;
      data = std::string(1, static_cast<char>(f));
      return true;
    }
    case 20:
      data = "\xAA";
      return true;
    case 22:
      // Paid may still hold the last document's amount, so it is reported just while a document is
      // open.
      return b(s_.doc == Doc::kNone ? 0 : s_.paid, 7);
    case 23: {
      const int64_t now = clock_seconds();
      data = date_bcd(now / 86400) + bcd(static_cast<uint64_t>(now % 86400 / 3600), 1) +
             bcd(static_cast<uint64_t>(now % 3600 / 60), 1) +
             bcd(static_cast<uint64_t>(now % 60), 1);
      return true;
    }
    case 24: {
      uint64_t nf = s_.supply;
      for (auto v : s_.nf_totals) nf += v;
      return b(nf, 9);
    }
    case 26:
      // The date of the last Z followed by three zero bytes, six in total.
      data = (s_.z_day != 0 ? date_bcd(s_.z_day) : std::string(3, '\0')) + std::string(3, '\0');
      return true;
    case 27:
      data = date_bcd(s_.movement_day);
      return true;
    case 29:
      // High byte first: rate index 0 is bit 15, so an ISS rate there alone gives the bytes 80 00.
      data = std::string(1, static_cast<char>(s_.iss_bits >> 8)) +
             std::string(1, static_cast<char>(s_.iss_bits & 0xFF));
      return true;
    case 30:
      return b(s_.surcharges[0] + s_.surcharges[1], 7);
    case 31:
      return b(static_cast<uint64_t>(s_.cancelled_nf), 3);
    case 54:
      return b(static_cast<uint64_t>(s_.grg), 3);
    case 55:
      return b(static_cast<uint64_t>(s_.ccf), 3);
    case 56:
      return b(static_cast<uint64_t>(s_.cdc), 3);
    case 59:
      // Clamped at zero, since a negative count would turn into a huge unsigned value: 2000 Zs
      // leave 46, and 2046 or more leave 0.
      return b(static_cast<uint64_t>(s_.crz < 2046 ? 2046 - s_.crz : 0), 2);
    case 49:
      if (old) return false;
      data.assign(620, '\0');
      // Names take 20 places of 16 bytes, and the totals start after them at 320. form_totals must
      // have an entry for each form, since it is indexed without a check of its own.
      for (std::size_t i = 0; i < s_.forms.size() && i < 20; ++i) {
        put(data, 16 * i, s_.forms[i].substr(0, 16));
        put(data, 320 + 7 * i, bcd(s_.form_totals[i], 7));
      }
      return true;
    case 50:
      if (old) return false;
      data.assign(780, '\0');
      // The totals are read for all 30 places whatever the number of names, so nf_totals must hold
      // at least 30 entries.
      for (std::size_t i = 0; i < 30; ++i) {
        if (i < s_.nf_names.size()) put(data, 19 * i, s_.nf_names[i].substr(0, 19));
        put(data, 570 + 7 * i, bcd(s_.nf_totals[i], 7));
      }
      return true;
    case 32:
      if (!old) return false;
      data.assign(1925, '\0');
      data[0] = static_cast<char>(s_.forms.size());
      for (std::size_t i = 0; i < s_.forms.size() && i < 50; ++i) {
        put(data, 1 + 16 * i, s_.forms[i].substr(0, 16));
        put(data, 801 + 7 * i, bcd(s_.form_totals[i], 7));
      }
      return true;
    case 33:
      if (!old) return false;
      data.assign(1550, '\0');
      // The bound admits whole 31-byte names: index 48 ends at 1531, and index 49 would pass 1550.
      for (std::size_t i = 0; i < s_.nf_names.size() && 12 + 31 * i + 31 <= 1550; ++i) {
        put(data, 12 + 31 * i, s_.nf_names[i].substr(0, 31));
      }
      return true;
    default:
      return false;
  }
}

}  // namespace vorn::sim::bematech
