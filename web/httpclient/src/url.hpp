// The URL, query and form body of a request.
#pragma once

#include <string>

#include "context.hpp"

namespace vorn::httpclient {

// The service URL (explicit, default, or built from the address); sets the
// secure mode. 0, or 4 without a URL and an address.
int service_url(HTTPCLIENT* c, std::string* out);
// The base URL (the SaaS redirect server while a session is kept). 0 or 4.
int base_url(HTTPCLIENT* c, std::string* out);
// Appends the query to the base URL. 0 or 4.
int append_query(HTTPCLIENT* c, std::string* url);
// With no body, the form set joined as name=value becomes the body.
void build_form_body(HTTPCLIENT* c);
// libcurl's escaping: every byte but letters, digits and -._~ as %XX.
std::string escape(const char* text);

}  // namespace vorn::httpclient
