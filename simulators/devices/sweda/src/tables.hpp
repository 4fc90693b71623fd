// Where the printer puts each field of its information and status answers
// (positions count from the indicator), written down apart from the
// driver's readers.
#pragma once

namespace vorn::sim::sweda::pos {

// 27 "1": information block 1.
inline constexpr int kInfoEcf = 2, kInfoBlock = 5, kInfoDate = 6, kInfoCoo = 12, kInfoMark = 17,
                     kInfoCrz = 39, kInfoCcf = 119, kInfoModel = 123, kInfoLength = 124;
// 27 "G": the block mark, the CRO and the version characters.
inline constexpr int kGBlock = 5, kGCro = 14, kGMajor = 26, kGMinor = 28, kGLength = 46;
// 27 "2" (0.2/0.3): the serial number ends at 16; 27 "3" (1.x): the brand
// at 6, the serial number ends at 19.
inline constexpr int kSerial2End = 16, kSerial2Length = 17;
inline constexpr int kBrand3 = 6, kSerial3End = 19, kSerial3Length = 20;
// 27 "9" (0.3): the CRO.
inline constexpr int kInfo9Cro = 114, kInfo9Length = 118;
// 27 "H" (1.15): the identity block.
inline constexpr int kHSerial = 6, kHVersion = 27, kHCrz = 43, kHCcf = 59, kHCoo = 71,
                     kHLength = 125;
// The rest of it: the memory letter at 26, four characters at 39, GNF
// 47-52, GRG 53-58, CDC 77-80, fourteen characters at 111.
inline constexpr int kHMemory = 26, kH39 = 39, kHGnf = 47, kHGrg = 53, kHCdc = 77, kH111 = 111;
// 27 "M": the MFD total and used sizes, nine digits each.
inline constexpr int kMTotal = 6, kMUsed = 15, kMLength = 97;
// The reading-mode texts: 27 "G" 29-45, 27 "1" 18-34 and 43-54.
inline constexpr int kG29 = 29, kInfo18 = 18, kInfo43 = 43;
// 29 "F": the mark at 89.
inline constexpr int kF89 = 89, kFLength = 90;
// 28: the fiscal status, by firmware line.
struct FiscalStatus {
  int closed, document, z_due, clock, summer, day, sensor, linked;  // linked < 0: none
};
inline constexpr FiscalStatus kStatusOld = {5, 6, 16, 42, 52, 123, 124, -1};
inline constexpr FiscalStatus kStatusNew = {8, 9, 19, 45, 55, 121, 122, 123};
inline constexpr int kStatusLength = 125;
// 29 owners: 1.x letters 'H'-'L', the record at 6; 0.2/0.3 letters 'A'-'C',
// two records a block at 6 and 59. A record: CNPJ 22, IE 21, 16 '0', date
// 6, time 4.
inline constexpr int kOwnerAt = 6, kOwnerSecond = 59, kOwnerLength = 99, kOwnerOldLength = 112;

// 29 "3", "4", "5": tax rates, a 3-character code and 4 digits; block "3"
// from 47, "4" and "5" from 6; an entry every 7 characters (the digits
// right after the code), every 16 on 0.2/0.3 (the digits 8 after it).
// Block "3" holds rates 0-3, "4" 4-10, "5" 11-14.
inline constexpr int kRates3At = 47, kRatesAt = 6, kRateStep = 7, kRateStepOld = 16,
                     kRateDigits = 3, kRateDigitsOld = 8;
// Payment-form names: forms 0-2 in block "5", 3-9 in "6", 10-14 in "Q" and
// 15-19 in "R" (1.15). Where the first of a block starts and the width of
// each, by firmware: 0.2/0.3 "5" at 70, "6" at 6, 15 wide; 1.00 and 1.A
// "5" at 34, "6" at 6, 15 wide; 1.10 and later "5" at 35, "6", "Q", "R"
// at 7, 16 wide.
struct FormsLayout {
  int first5, first6, width;
};
inline constexpr FormsLayout kFormsOld = {70, 6, 15}, kForms1 = {34, 6, 15},
                             kForms110 = {35, 7, 16};
inline constexpr int kFormsQR = 7;
// 29 "7" to "D": totaliser slots of 15 characters from 6, 8 a block.
inline constexpr int kSlotsAt = 6, kSlotWidth = 15, kSlotsPerBlock = 8;
// 28 "C" to "F" (1.10 and later): three linkable entries of 32; block "C"
// from 14, the others from 2.
inline constexpr int kLinkC = 14, kLinkAt = 2, kLinkWidth = 32;
inline constexpr int kTableLength = 130;

// Command 59 and its "++" lines: line 1 Z counter 51, COO 76, date 82
// (DD/MM/YYYY), CRO 99; line 3 grand total 8, initial grand total 31
// (18 digits each), items from 72; later lines items from 5.
inline constexpr int kZCrz = 51, kZCoo = 76, kZDate = 82, kZCro = 99, kZLine1 = 110;
inline constexpr int kZGt = 8, kZGtInitial = 31, kZItems3 = 72, kZItems = 5, kZItem = 23;
inline constexpr int kZItemsOn3 = 2, kZItemsALine = 5;

}  // namespace vorn::sim::sweda::pos
