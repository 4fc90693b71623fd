/*
 * Gives storage to the cells the header declares; constinit rejects at compile time any start
 * value needing run-time code.
 */
#include "cells.hpp"

namespace vorn::fieldtypes {

constinit int32_t g_date_format = 0;
constinit std::atomic<uint8_t> g_nbr_marker{0};
constinit std::atomic<char> g_largest_code_char{0};
constinit std::atomic<FIELDTYPES_TRATADOR> g_fill_handler{nullptr};
constinit std::atomic<FIELDTYPES_TRATADOR_PREENCHEF> g_format_fill_handler{nullptr};

}  // namespace vorn::fieldtypes
