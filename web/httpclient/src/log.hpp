// The library's own lines and dumps: every one passes the redaction filter
// before it reaches the channel.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::httpclient {

// Texts a context knows to be secret.
using Secrets = std::vector<std::string>;

// The secrets of every live context, masked in every line of the channel
// whichever library writes it. A context replaces its entry whenever its
// secrets change and drops it when it goes.
void publish_secrets(Secrets* held, Secrets now);

// The text with the values of the Authorization, Proxy-Authorization,
// Cookie and Set-Cookie headers, the user information of URLs and every
// occurrence of the secrets (the given ones and every live context's)
// replaced by "***"; so is the text of the elements named in
// vorn::web::kMaskedElements (vorn/webmasked.hpp), whatever their prefix.
std::string redact(std::string_view text, const Secrets& secrets);

// One line to the channel, formatted as printf, then redacted.
void log_line(const Secrets& secrets, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// A dump of bytes to the channel (as text when `text`), redacted first.
void log_dump(const Secrets& secrets, const char* caption, const void* bytes, int length,
              bool text);

// Straight to the channel, already redacted (log_channel.cpp).
void channel_line(const std::string& text);
void channel_dump(const char* caption, const void* bytes, int length, bool text);

}  // namespace vorn::httpclient
