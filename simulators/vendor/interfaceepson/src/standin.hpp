// What the stand-in's exports share: the export spelling and the answer.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "vorn/abi.h"
#include "vorn/sim/simcore.hpp"

#define IE_EXPORT VR_DLLEXPORT int32_t VR_STDCALL

namespace interfaceepson {

// One call of a function of the table, answered from the stand-in's folder.
int32_t answer(const char* name, std::initializer_list<vorn::sim::Arg> args);

}  // namespace interfaceepson
