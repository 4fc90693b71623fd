// The fiscal printer the DarumaFrameWork stand-in models: its state lives
// in the stand-in's folder (device.cfg, state.cfg), never in library
// memory, so an unloaded and reloaded framework or a second process finds
// it as it was.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/abi.h"
#include "vorn/sim/vendorkit.hpp"

#define DRM_EXPORT VR_DLLEXPORT int32_t VR_STDCALL

namespace darumafw {

// The error and warning numbers of a call's answer ("err=", "warn=", 0 when
// absent), which the next rStatusUltimoCmd_ECF_Daruma reports.
void keep_last_command(const vorn::sim::vendorkit::Call& call);

// One call of a fiscal function, answered from the folder's queue, else by
// the model.
int32_t answer(const char* name, std::initializer_list<vorn::sim::Arg> args);

// The model's state.cfg, read whole and written back when changed.
struct State {
  State();
  std::map<std::string, std::string> values;
  bool changed = false;
  std::string get(const std::string& key, const std::string& fallback = "") const;
  int32_t number(const std::string& key) const;
  int64_t number64(const std::string& key) const;
  void set(const std::string& key, const std::string& value);
  // Counts one more and returns the count before it.
  int32_t bump(const std::string& key);
  void save();
};

// The coupon's items the model answers (56, 57, 46, 26, 21, 58), or false
// for an item the coupon does not follow (or before the first coupon).
bool coupon_item(int index, const State& state, std::string* value);

// A document call of the coupon: whether the function is one, the error
// number its texts or the coupon's state refuse it with (0: it may act),
// and the move itself with the lines it prints.
bool is_coupon_call(std::string_view function);
int32_t coupon_refusal(std::string_view function, const std::vector<std::string>& args,
                       const State& state);
void coupon_act(std::string_view function, const std::vector<std::string>& args, State& state);

// The error numbers of the model's refusals (rows of the framework's table:
// a parameter error, no document open, a document already open).
inline constexpr int32_t kErrParameter = 21;
inline constexpr int32_t kErrNoDocument = 1;
inline constexpr int32_t kErrDocumentOpen = 4;

}  // namespace darumafw
