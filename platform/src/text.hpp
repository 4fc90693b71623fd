// ASCII-only text helpers of the platform layer (never locale-dependent).
#pragma once
#include <string>
#include <string_view>

namespace vorn::plat::detail {

std::string_view trim(std::string_view s);  // blanks and tabs at both ends
std::string upper(std::string_view s);
std::string lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
bool iends_with(std::string_view s, std::string_view suffix);

}  // namespace vorn::plat::detail
