// A byte buffer from libxml2's allocator, freed with it.
#pragma once
#include <libxml/xmlmemory.h>

#include <cstddef>
#include <cstring>
#include <utility>

namespace vorn::recxml {

// Owns one xmlMalloc block and gives it back with xmlFree; a move hands the block over and leaves
// the source empty, and copying is disabled.
class XBuf {
 public:
  XBuf() = default;
  // A size of 0 still asks for one byte, so the terminator below has room; a failed allocation
  // leaves a null pointer and a capacity of 0.
  explicit XBuf(std::size_t n) : p_(static_cast<char*>(xmlMalloc(n ? n : 1))), cap_(p_ ? n : 0) {
    if (p_) p_[0] = '\0';
  }
  XBuf(XBuf&& o) noexcept : p_(std::exchange(o.p_, nullptr)), cap_(std::exchange(o.cap_, 0)) {}
  XBuf& operator=(XBuf&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
      cap_ = std::exchange(o.cap_, 0);
    }
    return *this;
  }
  ~XBuf() { reset(); }
  XBuf(const XBuf&) = delete;
  XBuf& operator=(const XBuf&) = delete;

  void reset() noexcept {
    if (p_) xmlFree(p_);
    p_ = nullptr;
    cap_ = 0;
  }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  char* get() const noexcept { return p_; }
  std::size_t capacity() const noexcept { return cap_; }

 private:
  char* p_ = nullptr;
  std::size_t cap_ = 0;
};

}  // namespace vorn::recxml
