// The request context and the settings it carries.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "log.hpp"
#include "vorn/httpclient.h"
#include "vorn/keyvalue.h"

struct HTTPCLIENT {
  KEYVALUE* query = nullptr;     // command 0: sent in the URL query
  KEYVALUE* form = nullptr;      // command 1: sent as a form body
  KEYVALUE* settings = nullptr;  // every key read, case-insensitive
  bool has_path = false;
  std::string path;
  int32_t path_forced = 0;
  int32_t timeout = 0;
  int32_t connect_timeout = 0;
  int32_t log_options = 0;
  int32_t flags = 0;
  int32_t secure_setting = 0;
  int32_t debug_flags = 0;
  char* url = nullptr;          // explicit URL
  char* default_url = nullptr;  // default URL
  int32_t command = 0;
  bool has_body = false;
  std::string body;
  int32_t body_length = 0;
  uint8_t secure_mode = 0;
  std::string pass_phrase;  // wiped before it is dropped
  std::string certificate;
  std::string ca_list;
  std::string authentication;  // "user:password", at most 109 characters
  uint8_t last_transfer = 0;
  int32_t last_status = 0;
  char error_text[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  char separators[3][2] = {{'?', '&'}, {'?', '&'}, {0, 0}};
  uint8_t http_version = 0;  // 0 libcurl's choice, 1 HTTP 1.0, 2 HTTP 1.1
  bool has_session = false;
  std::string session;
  int32_t sent_mark = 0;
  bool expect_added = false;
  // Secrets the context holds without using them (a session its settings
  // discard, the session a login reply carried).
  std::vector<std::string> held_secrets;
  // The reply of this request is a secret: logged by its length only.
  bool secret_reply = false;
  // What this context has in the process-wide list of secrets.
  vorn::httpclient::Secrets published;

  // The texts the redaction filter masks in this context's lines.
  vorn::httpclient::Secrets secrets() const;
};

namespace vorn::httpclient {

constexpr int kAuthenticationSize = 110;

// Log option bits.
constexpr int32_t kLogTrace = 0x01, kLogDetail = 0x02, kLogBodies = 0x04, kLogDebug = 0x10,
                  kLogDebugInfo = 0x20, kLogDebugData = 0x40;

const char* setting(const HTTPCLIENT* c, const char* key);
void normalise(HTTPCLIENT* c);
void normalise_timeouts(HTTPCLIENT* c);
// The slot of the current command's separators: 0, 1 or 2.
int separator_slot(int32_t command);
// Wipes and clears a text that held a secret.
void wipe(std::string* s);
// libcurl's result as the client's code (0, 20-28, 30, 31).
int map_curl_code(CURLcode rc);
// Republishes the context's secrets after one of them changed.
void sync_secrets(HTTPCLIENT* c);
// The library's global certificate, CA list and settings for a new context.
void apply_library_state(HTTPCLIENT* c);

}  // namespace vorn::httpclient
