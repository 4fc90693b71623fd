// The fiscal coupon and the end of every document: what the day's
// commands share with the coupon's.
#pragma once
#include <cstdint>

namespace fpemu {

inline constexpr uint8_t kKindCoupon = 99;
inline constexpr uint8_t kNoItem = 62;
// Document partials and day totalizers by index.
inline constexpr int kDiscounts = 15;
inline constexpr int kCancellations = 16;
inline constexpr int kSurcharges = 17;
inline constexpr int kFirstPayment = 41;
inline constexpr int kLastResortForm = 20;

// '9': drives the open document to its end; 0 or the failure.
int end_document();
// The closing of an opening, reading or reduction document (states 9-12).
void close_report();
// A new document's number: COO + 1, the last coupon's COO forgotten.
void next_coo();

}  // namespace fpemu
