// The text-file printer's files and fixed answers.
#pragma once
#include <string>

namespace fpemu::textsim {

inline constexpr int kColumns = 56;
inline constexpr int kBuildNumber = 91;
// A printer command while the printer marker is missing.
inline constexpr int kNoPrinter = 39;

// Files of the memory folder, by number.
inline constexpr int kPaperFile = 1;
inline constexpr int kPaperMarker = 2;
inline constexpr int kDrawerMarker = 5;
inline constexpr int kSlipDocument = 7;
inline constexpr int kPrinterMarker = 9;
inline constexpr int kSlipReady = 12;
inline constexpr int kSlipWaiting = 13;
inline constexpr int kSlipAccepted = 14;
inline constexpr int kSlipRefused = 15;

inline constexpr int kSlipPolls = 12;
inline constexpr int kSlipPollMs = 2000;

// The slip document of an authentication text: 0xEC and 0xEE start
// expanded writing (a blank before every character), 0xED and 0xEF end it;
// the codes themselves are dropped. False when there is no memory for it.
bool build_document(const char* text, std::string* doc);

}  // namespace fpemu::textsim
