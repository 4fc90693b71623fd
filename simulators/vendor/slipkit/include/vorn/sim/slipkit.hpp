// What the slip-printer stand-ins add to the receipt kit: the paper forms
// of the TGCS and SI-300 text languages.
#pragma once
#include <string>
#include <string_view>

namespace vorn::sim::slip {

// A TGCS text: lines ended by LF (a final LF prints no empty line); a line
// holding "<n>" is expanded ("[exp]" before it, the tags dropped).
std::string parse_tgcs(std::string_view text);

// An SI-300 tagged text. Layout tags (<cespl>n</cespl>, <c>, <ce>) and the
// bar settings (<largbarras>, <altbarras>) leave nothing; <b> marks its
// line expanded; <gui></gui> gives "[corte]"; <sl>n</sl> n empty lines;
// the bar-code tags "[barras <symbology> <text>]" (EAN8, EAN13, CODE39,
// CODE128, CODABAR, ITF); <qrcode> "[qrcode <data>]"; any other tag
// "[tag? <tag>]". A final LF ends the last line.
std::string parse_si300(std::string_view text);

}  // namespace vorn::sim::slip
