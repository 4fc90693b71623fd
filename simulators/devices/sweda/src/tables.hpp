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

}  // namespace vorn::sim::sweda::pos
