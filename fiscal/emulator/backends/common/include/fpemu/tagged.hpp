// A tagged text made with the dynamic-text functions, for the back-ends
// whose makers' examples give their texts as "%s" forms. Included only by
// back-ends that link dynstr.
#pragma once
#include "vorn/dynstr.h"

namespace fpemu::kit {

// Owned for the length of one call; false when there was no memory for it.
class Tagged {
 public:
  template <class... A>
  explicit Tagged(const char* format, A... args) {
    if (_DYNSTR_cria_printf(&text_, format, args...) != DYNSTR_OK) text_ = nullptr;
  }
  ~Tagged() {
    if (text_) DYNSTR_destroi(text_);
  }
  Tagged(const Tagged&) = delete;
  Tagged& operator=(const Tagged&) = delete;
  explicit operator bool() const { return text_ != nullptr; }
  const char* c_str() const { return DYNSTR_str(text_); }

 private:
  DYNSTR* text_ = nullptr;
};

}  // namespace fpemu::kit
