// For the libraries over libxml2: while one of these lives, libxml2's error
// reports of this thread go nowhere (a text writer that is freed half-way
// reports through its parser), and the host's own handlers come back at
// the end. libxml2 keeps both handlers per thread, so nothing else sees
// the change.
#pragma once
#include <libxml/globals.h>
#include <libxml/xmlerror.h>

namespace vorn::dfcommon {

class QuietXmlErrors {
 public:
  QuietXmlErrors() noexcept
      : generic_(xmlGenericError),
        generic_ctx_(xmlGenericErrorContext),
        structured_(xmlStructuredError),
        structured_ctx_(xmlStructuredErrorContext) {
    xmlSetGenericErrorFunc(nullptr, &silent);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
  }
  ~QuietXmlErrors() {
    xmlSetGenericErrorFunc(generic_ctx_, generic_);
    xmlSetStructuredErrorFunc(structured_ctx_, structured_);
  }
  QuietXmlErrors(const QuietXmlErrors&) = delete;
  QuietXmlErrors& operator=(const QuietXmlErrors&) = delete;

 private:
  static void silent(void*, const char*, ...) {}
  xmlGenericErrorFunc generic_;
  void* generic_ctx_;
  xmlStructuredErrorFunc structured_;
  void* structured_ctx_;
};

}  // namespace vorn::dfcommon
