// The library state and the execution of a request through libcurl.
#include <pthread.h>
#include <string.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "context.hpp"
#include "url.hpp"
#include "vorn/dynstr.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/mem.hpp"

using vorn::plat::guarded;
using vorn::plat::guarded_void;
namespace mem = vorn::plat::mem;
namespace hc = vorn::httpclient;

namespace {

// Process-wide state: plain data, so nothing runs at unload.
struct LibraryState {
  // The three texts are private copies, released through drop(); null means new contexts get no
  // such default.
  char* settings_file;
  char* certificate_container;
  char* ca_list;
  // Null before HTTPCLIENT_inicializa, after HTTPCLIENT_termina and when the share could not be
  // set up; perform() then runs without it.
  CURLSH* share;
};
LibraryState g_state{};

// One mutex per kind of shared data, so contexts may run on several threads.
pthread_mutex_t g_share_locks[CURL_LOCK_DATA_LAST] = {};
// HTTPCLIENT_inicializa may run more than once, and initialising a live mutex again is undefined
// behaviour.
pthread_once_t g_locks_once = PTHREAD_ONCE_INIT;

void init_locks() {
  for (auto& m : g_share_locks) pthread_mutex_init(&m, nullptr);
}

// The range check keeps the index inside g_share_locks. The access kind is ignored, so readers
// exclude each other too. share_unlock must apply the same check, or the pair would not match.
void share_lock(CURL*, curl_lock_data data, curl_lock_access, void*) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) pthread_mutex_lock(&g_share_locks[data]);
}
void share_unlock(CURL*, curl_lock_data data, void*) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) pthread_mutex_unlock(&g_share_locks[data]);
}

// Clears the pointer as well, so that a later test or a second drop() does not meet the released
// address.
void drop(char** p) {
  mem::release(*p);
  *p = nullptr;
}

// Empty list for the lines logged while no context is at hand.
const hc::Secrets kNone;

}  // namespace

// Several libcurl results share a code: both "file not found" forms give 25, and whatever has no
// case of its own gives 28. perform() may replace a timeout before calling this, so 27 can also
// stand for a request that timed out.
int vorn::httpclient::map_curl_code(CURLcode rc) {
  switch (rc) {
    case CURLE_OK:
      return 0;
    case CURLE_LOGIN_DENIED:
      return 20;
    case CURLE_COULDNT_RESOLVE_HOST:
      return 21;
    case CURLE_OUT_OF_MEMORY:
      return 22;
    case CURLE_READ_ERROR:
      return 23;
    case CURLE_UPLOAD_FAILED:
      return 24;
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_REMOTE_FILE_NOT_FOUND:
      return 25;
    case CURLE_OPERATION_TIMEDOUT:
      return 26;
    case CURLE_COULDNT_CONNECT:
      return 27;
    case CURLE_REMOTE_ACCESS_DENIED:
      return 30;
    case CURLE_HTTP_RETURNED_ERROR:
      return 31;
    default:
      return 28;
  }
}

namespace {

// An empty block counts as true; a single byte such as 0xC3, found in accented UTF-8 text, makes
// the whole block false.
bool all_below_0x80(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

// libcurl's debug kinds the log shows: the caption and the log option
// that turns the dump on.
struct DebugKind {
  curl_infotype type;
  const char* caption;
  int32_t option;
};
// Kinds without a row here, such as the raw TLS data, are ignored by debug_callback().
constexpr DebugKind kDebugKinds[] = {
    {CURLINFO_TEXT, "cURL", hc::kLogDebugInfo},      {CURLINFO_HEADER_IN, "RxH", hc::kLogDebugInfo},
    {CURLINFO_HEADER_OUT, "TxH", hc::kLogDebugInfo}, {CURLINFO_DATA_IN, "RxD", hc::kLogDebugData},
    {CURLINFO_DATA_OUT, "TxD", hc::kLogDebugData},
};

// Installed by perform() only with kLogDebug. A block is dumped when the option of its kind is
// set; otherwise kLogTrace still gives its size, except for libcurl's own text. With log_options
// 0x11, headers and data appear as sizes only. The data has no terminating zero, so size must
// travel with it.
int debug_callback(CURL*, curl_infotype type, char* data, size_t size, void* ctx) {
  auto* c = static_cast<HTTPCLIENT*>(ctx);
  const int32_t log = c->log_options;
  const DebugKind* kind = nullptr;
  for (const auto& k : kDebugKinds)
    if (k.type == type) kind = &k;
  if (!kind) return 0;
  const char* caption = kind->caption;
  const bool shown = log & kind->option;
  // Has to come before the general dump, which would write the secret reply out in full.
  if (shown && type == CURLINFO_DATA_IN && c->secret_reply) {
    hc::log_line(c->secrets(), "%s:%ldb.", caption, static_cast<long>(size));
  } else if (shown) {
    hc::log_dump(c->secrets(), caption, data, static_cast<int>(size), all_below_0x80(data, size));
  } else if (type != CURLINFO_TEXT && (log & hc::kLogTrace)) {
    hc::log_line(c->secrets(), "%s:%ldb.", caption, static_cast<long>(size));
  }
  return 0;
}

// Notes that some upload has begun, which perform() uses to classify a timeout. It must return 0,
// since another value makes libcurl abort the transfer.
int progress_callback(void* ctx, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto* c = static_cast<HTTPCLIENT*>(ctx);
  if (!c->sent_mark && uploaded > 0) c->sent_mark = 1;
  return 0;
}

// Returning fewer bytes than were offered makes libcurl stop with a write error, which
// map_curl_code() turns into 28.
size_t string_writer(char* p, size_t size, size_t count, void* out) {
  const size_t n = size * count;
  return DYNSTR_put_bloco(static_cast<DYNSTR*>(out), p, static_cast<uint32_t>(n)) == DYNSTR_OK ? n
                                                                                               : 0;
}

// An element size of 1 makes fwrite count bytes, so a short write, for instance on a full disk,
// ends the transfer as in string_writer().
size_t file_writer(char* p, size_t size, size_t count, void* out) {
  const size_t n = size * count;
  return std::fwrite(p, 1, n, static_cast<std::FILE*>(out)) == n ? n : 0;
}

// Closes the handle on each way out of perform(), including the early error returns.
struct Easy {
  CURL* h = curl_easy_init();
  ~Easy() {
    if (h) curl_easy_cleanup(h);
  }
};

// Runs one request on a fresh handle, so apart from the optional DNS share nothing in libcurl
// carries over from one call to the next. Returns 6 without a handle, 5 when the header list
// cannot grow, the codes of the URL helpers as they come, or the mapped transfer result. The
// outcome is also left in the context: last_transfer, last_status and error_text.
int perform(HTTPCLIENT* c, curl_write_callback writer, void* out) {
  hc::normalise(c);
  const hc::Secrets secrets = c->secrets();
  const int32_t log = c->log_options;
  if (log & hc::kLogTrace)
    hc::log_line(secrets, "executa_curl():timeout=%lds/%lds;modo=%d.",
                 static_cast<long>(c->timeout), static_cast<long>(c->connect_timeout),
                 c->secure_mode);
  Easy easy;
  if (!easy.h) return 6;
  CURL* h = easy.h;
  std::string url;
  if (const int rc = hc::base_url(c, &url)) return rc;
  if (const int rc = hc::append_query(c, &url)) return rc;
  // Called ahead of the has_body test below, so that the body options see its result.
  hc::build_form_body(c);

  // Bit 0x10 turns progress reports off. With no callback to set the mark, it is preset to 1, and
  // a timeout then stays 26 instead of becoming 27.
  if (c->flags & 0x10) {
    c->sent_mark = 1;
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
  } else {
    c->sent_mark = 0;
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress_callback);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, c);
    // Progress is off by default in libcurl; without this 0 the callback would not be called.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
  if (log & hc::kLogDebug) {
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, debug_callback);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, c);
    // libcurl calls the debug function only in verbose mode.
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  }
  const char* share_text = "Sem compartilhamento.";
  if (!(c->flags & 0x100)) {
    if (g_state.share) {
      curl_easy_setopt(h, CURLOPT_SHARE, g_state.share);
      // -1 turns off expiry by age, so a resolved name can serve later requests for as long as the
      // share lives.
      curl_easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, -1L);
      share_text = "Compartilhamento ativado.";
    } else {
      share_text = "Compartilhamento nao criado.";
    }
  }
  if (log & hc::kLogDetail) hc::log_line(secrets, "%s", share_text);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  const long versions[] = {CURL_HTTP_VERSION_NONE, CURL_HTTP_VERSION_1_0, CURL_HTTP_VERSION_1_1};
  // The remainder keeps the index inside the table: 2 selects HTTP 1.1, and 3 would wrap round to
  // libcurl's choice.
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, versions[c->http_version % 3]);
  if (c->has_body) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the text, so c->body must not change until
    // curl_easy_perform() returns. The length is given separately, so libcurl does not measure the
    // text itself.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, c->body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(c->body_length));
  }
  // Replaces just the method word; the body is still sent the way CURLOPT_POST set it up.
  if (c->command == 2) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PATCH");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  if (log & hc::kLogDetail) {
    // 139 characters still go on one line; from 140 on the URL is dumped as a block.
    if (url.size() > 139)
      hc::log_dump(secrets, "URL", url.data(), static_cast<int>(url.size()), true);
    else hc::log_line(secrets, "URL=[%s]", url.c_str());
  }
  const char* proxy = hc::setting(c, "proxy");
  if (!proxy) {
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    if (log & hc::kLogDetail) hc::log_line(secrets, "Sem proxy.");
  } else {
    curl_easy_setopt(h, CURLOPT_PROXY, proxy);
    if (log & hc::kLogDetail) hc::log_line(secrets, "proxy=[%s]", proxy);
    if (const char* auth = hc::setting(c, "autorizacao_proxy")) {
      curl_easy_setopt(h, CURLOPT_PROXYUSERPWD, auth);
      curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
      if (log & hc::kLogDetail) {
        // Cuts at the first colon, so "ana:1234" is logged as "ana".
        const std::string user(auth, std::strcspn(auth, ":"));
        hc::log_line(secrets, "proxyuser=[%s]", user.c_str());
      }
    }
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writer);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, out);
  // With mode 0 none of these options is set and libcurl's TLS defaults apply.
  if (c->secure_mode) {
    curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, "PEM");
    if (!c->certificate.empty()) {
      if (!c->pass_phrase.empty()) curl_easy_setopt(h, CURLOPT_KEYPASSWD, c->pass_phrase.c_str());
      if (log & hc::kLogDetail) hc::log_line(secrets, "Cert.Local:[%s]", c->certificate.c_str());
      // No separate key file is set, so the PEM file has to hold the private key along with the
      // certificate.
      curl_easy_setopt(h, CURLOPT_SSLCERT, c->certificate.c_str());
    }
    if (!c->ca_list.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, c->ca_list.c_str());
    // One flag governs both checks: the certificate chain, and the match between certificate and
    // host name, for which libcurl expects the value 2.
    const bool verify = !(c->flags & 0x08);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
    // The documented opt-out leaves a trace at every use.
    if (!verify)
      hc::log_line(secrets, "AVISO: certificado do servidor nao verificado (flags bit 3): %s",
                   url.c_str());
  }
  // One "Expect:" line per context, not one more per request.
  if (((c->flags & 0x02) || !(c->flags & 0x40)) && !c->expect_added) {
    // A header name with nothing after the colon removes libcurl's own "Expect: 100-continue", so
    // a larger post does not wait for an interim reply. The line is left out only when flag 0x40
    // is set and 0x02 is not.
    curl_slist* grown = curl_slist_append(c->headers, "Expect:");
    if (!grown) return 5;
    // Assigned after the null check because a failed append leaves the old list valid and still
    // owned by the context.
    c->headers = grown;
    c->expect_added = true;
  }
  // The list is not copied either; it belongs to the context and outlives the handle.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, c->headers);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Velmora_HTTPCLIENT");
  // Keeps libcurl from using signals for its timeouts, which would not suit a process with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(c->timeout));
  // One second less than the whole limit, so a silent FTP server is noticed first: 13 gives 12.
  curl_easy_setopt(h, CURLOPT_FTP_RESPONSE_TIMEOUT, static_cast<long>(c->timeout - 1));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(c->connect_timeout));
  // Makes a status of 400 or above fail the transfer, which the caller sees as 31.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  // libcurl does not fill the buffer for each error, so an old message could otherwise be logged
  // with this request.
  c->error_text[0] = '\0';
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, c->error_text);
  if (!c->authentication.empty()) curl_easy_setopt(h, CURLOPT_USERPWD, c->authentication.c_str());

  const CURLcode rc = curl_easy_perform(h);
  // Keeps libcurl's own number, before any mapping: a timeout stores 28 here even when the caller
  // gets 26 or 27.
  c->last_transfer = static_cast<uint8_t>(rc);
  if (rc != CURLE_OK) {
    long status = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
    // Reached only on failure: a 404 stores 404, while a refused connection stores 0 because no
    // reply arrived.
    c->last_status = static_cast<int32_t>(status);
  }
  if (rc == CURLE_OK) {
    if (log & hc::kLogTrace) hc::log_line(secrets, "perform()=%d", 0);
    return 0;
  }
  if (log & hc::kLogTrace)
    hc::log_line(secrets, "perform()=%d[%ld][%s]", static_cast<int>(rc),
                 static_cast<long>(c->last_status), c->error_text);
  CURLcode mapped = rc;
  // A timeout with no upload seen is reported as a failed connection, 27 instead of 26.
  if (rc == CURLE_OPERATION_TIMEDOUT && !c->sent_mark) {
    mapped = CURLE_COULDNT_CONNECT;
    if (log & hc::kLogTrace) hc::log_line(secrets, "TimeOut=>FalhaCnx.");
  }
  return hc::map_curl_code(mapped);
}

}  // namespace

namespace vorn::httpclient {

// What a new context takes from the library state (unless its flags say no).
void apply_library_state(HTTPCLIENT* c) {
  // A certificate that cannot be loaded is logged and the context goes on without an error; the
  // results of the two calls after it are not looked at.
  if (g_state.certificate_container) {
    const int rc = HTTPCLIENT_certificado_local(c, g_state.certificate_container);
    if (rc != 0) log_line(c->secrets(), "Cert.Local:[%s]=%d.", g_state.certificate_container, rc);
  }
  if (g_state.ca_list) HTTPCLIENT_certificados_do_servidor(c, g_state.ca_list);
  if (g_state.settings_file) HTTPCLIENT_carrega_uma_config(c, g_state.settings_file);
}

}  // namespace vorn::httpclient

// Sets the defaults that new contexts take through apply_library_state(). A repeated call replaces
// the earlier state. g_state has no lock of its own, so call this while no other thread is using
// the library. Only a failure of libcurl's global setup gives 11 here; a missing DNS share is just
// logged.
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_inicializa(int32_t reservado, const char* configuracao,
                                                    const char* certificado,
                                                    const char* certificados_servidor) {
  (void)reservado;
  return guarded(11, [&] {
    const CURLcode rc = curl_global_init(CURL_GLOBAL_ALL);
    if (rc != CURLE_OK) {
      hc::log_line(kNone, "HTTPCLIENT_inicializa()=%d.", static_cast<int>(rc));
      return 11;
    }
    hc::log_line(kNone, "HTTPCLIENT_inicializa():[%s]", curl_version());
    // The old share and texts go before the struct is reset, since the reset would lose their
    // pointers.
    if (g_state.share) curl_share_cleanup(g_state.share);
    drop(&g_state.settings_file);
    drop(&g_state.certificate_container);
    drop(&g_state.ca_list);
    g_state = LibraryState{};
    if (configuracao) {
      g_state.settings_file = mem::copy_text(configuracao);
      hc::log_line(kNone, "CFG:[%s]", configuracao);
    }
    if (certificado) {
      g_state.certificate_container = mem::copy_text(certificado);
      hc::log_line(kNone, "Lib.Cert.Local:[%s]", certificado);
    }
    if (certificados_servidor) {
      g_state.ca_list = mem::copy_text(certificados_servidor);
      hc::log_line(kNone, "List.Cert.Serv:[%s]", certificados_servidor);
    }
    // The mutexes must exist before the share can call share_lock().
    pthread_once(&g_locks_once, init_locks);
    g_state.share = curl_share_init();
    // The lock functions are set before DNS data is shared. If one step fails the share is dropped
    // whole, so perform() never gets one without locking.
    if (g_state.share &&
        (curl_share_setopt(g_state.share, CURLSHOPT_LOCKFUNC, share_lock) != CURLSHE_OK ||
         curl_share_setopt(g_state.share, CURLSHOPT_UNLOCKFUNC, share_unlock) != CURLSHE_OK ||
         curl_share_setopt(g_state.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK)) {
      curl_share_cleanup(g_state.share);
      g_state.share = nullptr;
    }
    hc::log_line(kNone, "%s",
                 g_state.share ? "Compartilhamento de DNS criado."
                               : "Falha ao criar compartilhamento de DNS.");
    return 0;
  });
}

// Releases the share while libcurl is still up, then undoes one curl_global_init(), so calls
// should pair with HTTPCLIENT_inicializa. The mutexes stay, because pthread_once would not create
// them again for a later start.
HTTPCLIENT_API void VR_STDCALL HTTPCLIENT_termina(void) {
  guarded_void([] {
    if (g_state.share) curl_share_cleanup(g_state.share);
    drop(&g_state.settings_file);
    drop(&g_state.certificate_container);
    drop(&g_state.ca_list);
    g_state = LibraryState{};
    curl_global_cleanup();
    hc::log_line(kNone, "HTTPCLIENT_termina().");
  });
}

// The reply is written to saida as it arrives, so after an error it may hold a part of it.
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_exec_string(HTTPCLIENT* c, DYNSTR* saida) {
  return guarded(28, [&] {
    if (!c) return 4;
    if (!saida) return 5;
    const int rc = perform(c, string_writer, saida);
    // With both bits set, debug_callback() has already handled the reply as RxD, and a second dump
    // is skipped. With 0x44 the callback is not installed, so the reply is dumped here.
    const bool debug_shows = (c->log_options & (hc::kLogDebug | hc::kLogDebugData)) ==
                             (hc::kLogDebug | hc::kLogDebugData);
    if (rc == 0 && (c->log_options & hc::kLogBodies) && !debug_shows) {
      const char* text = DYNSTR_vs_str(saida);
      if (c->secret_reply)
        hc::log_line(c->secrets(), "Rx:%ldb.", static_cast<long>(std::strlen(text)));
      else hc::log_dump(c->secrets(), "Rx", text, static_cast<int>(std::strlen(text) + 1), true);
    }
    return rc;
  });
}

// Returns 8 when the file name is null or the file cannot be opened. Opening with "wb" empties an
// existing file before the request starts, so its old content is gone whatever the result.
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_exec_arquivo(HTTPCLIENT* c, const char* arquivo) {
  return guarded(28, [&] {
    if (!c) return 4;
    if (!arquivo) return 8;
    vorn::plat::fs::File f(vorn::plat::fs::open(arquivo, "wb"));
    if (!f) return 8;
    const int rc = perform(c, file_writer, f.get());
    // Closes the file before the result is logged and returned, so the caller can open it at once.
    f.reset();
    if (c->log_options & hc::kLogDetail)
      hc::log_line(c->secrets(), "get_arquivo(%s)=%d.", arquivo, rc);
    return rc;
  });
}

namespace {

// A one-shot context: 13 s, 12 s to connect, then HTTPCLIENT_BAIXA.CFG.
int one_shot(const char* url, int32_t flags, HTTPCLIENT** out) {
  const int rc = HTTPCLIENT_cria(out, flags);
  if (rc != 0) return rc;
  (*out)->timeout = 13;
  (*out)->connect_timeout = 12;
  // Loaded after the two timeouts so that the file can override them. Its result is ignored, as
  // the file is optional here.
  HTTPCLIENT_carrega_uma_config(*out, "HTTPCLIENT_BAIXA.CFG");
  HTTPCLIENT_guarda_url(*out, url);
  return 0;
}

}  // namespace

// Joins setup, transfer and cleanup in one call; a failure to create the context is returned
// unchanged and skips the transfer.
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_http_baixa_arquivo(const char* arquivo, const char* url,
                                                            int32_t flags) {
  return guarded(28, [&] {
    HTTPCLIENT* c = nullptr;
    int rc = one_shot(url, flags, &c);
    if (rc == 0) rc = HTTPCLIENT_exec_arquivo(c, arquivo);
    // Copied before the context is destroyed, because the line below still prints the URL and
    // needs the texts to mask.
    hc::Secrets secrets = c ? c->secrets() : hc::Secrets{};
    HTTPCLIENT_destroi(c);
    hc::log_line(secrets, "http_baixa_arq(\"%s\",\"%s\")=%d.", arquivo ? arquivo : "(null)",
                 url ? url : "(null)", rc);
    return rc;
  });
}

// Same sequence as HTTPCLIENT_http_baixa_arquivo, with the reply going to memory; a null saida
// comes back as 5 from HTTPCLIENT_exec_string.
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_http_baixa_string(DYNSTR* saida, const char* url,
                                                           int32_t flags) {
  return guarded(28, [&] {
    HTTPCLIENT* c = nullptr;
    int rc = one_shot(url, flags, &c);
    if (rc == 0) rc = HTTPCLIENT_exec_string(c, saida);
    hc::Secrets secrets = c ? c->secrets() : hc::Secrets{};
    HTTPCLIENT_destroi(c);
    // A null URL is replaced by a fixed text, since passing null for %s is undefined.
    hc::log_line(secrets, "http_baixa_string(\"%s\")=%d.", url ? url : "(null)", rc);
    return rc;
  });
}
