// FTP and SFTP transfers over a context: get and put with files or dynamic
// strings, existence, folders, deletion, masked copies, remote listings and
// the synchronisation of a remote tree into a local folder. Listings are
// read as "ls -l" text on both protocols and matched here, so names from a
// server are compared whole and checked before they touch a local path.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "context.hpp"
#include "listing.hpp"
#include "vorn/dynstr.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/mem.hpp"

using vorn::plat::guarded;
using vorn::plat::guarded_void;
namespace mem = vorn::plat::mem;
namespace hc = vorn::httpclient;

// Runs file operations against FTP and SFTP servers through libcurl, around a handle that holds
// the settings, the resolved names and the last result. An operation first calls prepare, which
// splits its arguments into work_url and remote; an empty work_url means that remote is itself the
// address. It then hangs callbacks and quote commands on a fresh Easy and gives it to perform,
// which sets the common options, runs the transfer and maps the code. The names stay in the handle
// for the log line at the end, so a handle serves one operation at a time. Synchronisation is
// built from the exported listings and downloads.
struct HTTPCLIENTFTPCLI {
  HTTPCLIENT* context = nullptr;
  // Zero uploads straight to the final name; any other value uploads to the name plus ".tmp" and
  // renames it afterwards.
  int32_t send_mode = 0;
  std::string base_url;  // the working URL from the settings
  std::string work_url;  // the working URL of the current operation
  // These tell a null argument from an empty one, which the strings below cannot: an empty remote
  // folder is valid for a listing, a null one is refused.
  bool has_remote = false, has_local = false;
  std::string remote, local;
  // libcurl's own code from the last perform, before mapping. list_folder hands it out so that
  // callers can tell a missing folder from other failures.
  uint8_t last_transfer = 0;
  // libcurl writes here during a transfer, so the buffer belongs to the handle, which outlives the
  // Easy objects that point to it.
  char error_text[CURL_ERROR_SIZE] = {};
};

namespace {

using Handle = HTTPCLIENTFTPCLI;

// For "%s" in log formats, where a null pointer would be undefined behaviour.
const char* or_null(const char* s) { return s ? s : "null"; }

bool is_server_url(std::string_view s) {
  return s.rfind("ftp://", 0) == 0 || s.rfind("sftp://", 0) == 0;
}

bool sftp(std::string_view url) { return url.rfind("sftp://", 0) == 0; }

void backslashes_to_slashes(std::string* s) {
  for (char& c : *s)
    if (c == '\\') c = '/';
}

// Percent-encodes what would change a URL's meaning inside one path
// segment ("/" stays a separator).
std::string encode_path(std::string_view s) {
  // For example "a b%.txt" becomes "a%20b%25.txt". Encoding "%" as well lets decode_path give back
  // the same bytes.
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    // Through unsigned char, bytes from 0x80 up stay positive; with a signed char, c >> 4 could
    // index before the start of hex.
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ' || c == '#' || c == '?' || c == '%' || c >= 0x80 || c < 0x20) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string decode_path(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char* end = nullptr;
    // The pair needs two characters after i, so near the end it stays empty and the character is
    // copied: "50%" and "a%4" come out unchanged, while "a%41" gives "aA".
    const std::string pair = i + 2 < s.size() ? std::string(s.substr(i + 1, 2)) : std::string();
    const int32_t byte = vorn::plat::strtol32(pair.c_str(), &end, 16);
    // Only a whole "%XX" is a byte; anything else stays as written.
    if (s[i] == '%' && pair.size() == 2 && end == pair.c_str() + 2 && pair[0] != '-' &&
        pair[0] != '+' && pair[0] != ' ') {
      out += static_cast<char>(byte);
      // Skips the two digits; the loop's own step skips the "%".
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Quote commands travel as lines, so a name with a CR or LF could end one command and begin
// another. Callers test names with this before putting them into one.
bool has_line_break(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// The names of an operation, from its local and remote arguments.
void prepare(Handle* h, const char* local, const char* remote) {
  // Set again on each operation, so nothing of the previous call's names is left for this one or
  // its log line.
  h->has_local = local != nullptr;
  h->local = local ? vorn::plat::fs::map_path(local) : std::string();
  h->work_url = h->base_url;
  backslashes_to_slashes(&h->work_url);
  h->has_remote = remote != nullptr;
  h->remote.clear();
  if (!remote) return;
  std::string r = remote;
  // Counted before the conversion below, because afterwards a backslash cannot be told from a
  // slash that was there from the start.
  int backslashes = 0;
  for (char c : r) backslashes += c == '\\';
  backslashes_to_slashes(&r);
  const bool url = is_server_url(r);
  // The folder is joined with "/" later, so one leading slash is dropped here: "/in/a.txt" becomes
  // "in/a.txt".
  if (!url && !r.empty() && r[0] == '/') r.erase(0, 1);
  // With fewer than two backslashes the whole text is the remote name, even when it holds slashes.
  // With two or more, the last part is the name and the rest extends the working URL:
  // "in\day\a.txt" gives remote "a.txt" and "/in/day" added to work_url.
  if (url || backslashes < 2) {
    h->remote = r;
  } else {
    // A slash is sure to be found: there were at least two, and at most one was erased above.
    const std::size_t slash = r.rfind('/');
    h->remote = r.substr(slash + 1);
    h->work_url += "/" + encode_path(r.substr(0, slash));
  }
  // The empty work_url is the mark, read by the operations below, that remote is a complete
  // address.
  if (url) h->work_url.clear();
}

// The path part of a server URL, decoded ("/home/u/x.txt").
std::string server_path(const std::string& url) {
  const std::size_t scheme = url.find("://");
  const std::size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return slash == std::string::npos ? "/" : decode_path(url.substr(slash));
}

// SFTP quote commands split their arguments at blanks, so paths go in double quotes.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Called by libcurl while a transfer runs, if perform switched on verbose mode. It must return 0.
// Types outside the five cases are left out of the log.
int debug_callback(CURL*, curl_infotype type, char* data, size_t size, void* ctx) {
  auto* c = static_cast<HTTPCLIENT*>(ctx);
  const int32_t log = c->log_options;
  const char* caption = nullptr;
  switch (type) {
    case CURLINFO_TEXT:
      caption = "cURL";
      break;
    case CURLINFO_HEADER_IN:
      caption = "RxH";
      break;
    case CURLINFO_HEADER_OUT:
      caption = "TxH";
      break;
    case CURLINFO_DATA_IN:
      caption = "RxD";
      break;
    case CURLINFO_DATA_OUT:
      caption = "TxD";
      break;
    default:
      return 0;
  }
  if (log & hc::kLogDebugInfo) {
    bool text = true;
    // One byte of 0x80 or more makes the whole block count as binary for the dump.
    for (size_t i = 0; i < size; ++i) text = text && static_cast<unsigned char>(data[i]) < 0x80;
    hc::log_dump(c->secrets(), caption, data, static_cast<int>(size), text);
  } else if (type != CURLINFO_TEXT && (log & hc::kLogDetail)) {
    // With the detail bit but not the dump bit, a block is logged by its size, as in "RxD:512b.".
    hc::log_line(c->secrets(), "%s:%ldb.", caption, static_cast<long>(size));
  }
  return 0;
}

// Owns one libcurl handle and its quote commands for a single transfer. The handle can be null
// when libcurl fails to start one, so callers test it first and answer 6. It is passed by
// reference: a copy would free both members twice.
struct Easy {
  CURL* h = curl_easy_init();
  curl_slist* quote = nullptr;
  ~Easy() {
    curl_slist_free_all(quote);
    if (h) curl_easy_cleanup(h);
  }
  bool add_quote(const std::string& line) {
    // curl_slist_append returns null on failure and leaves the old list as it was, so the result
    // is checked before it replaces quote. Otherwise the earlier commands would be lost and leak.
    curl_slist* grown = curl_slist_append(quote, line.c_str());
    if (!grown) return false;
    quote = grown;
    return true;
  }
};

// The write callbacks return the number of bytes taken. Any other number makes libcurl stop the
// transfer with a write error, which is how a full string or disk reaches the caller.
size_t to_dynstr(char* p, size_t size, size_t count, void* out) {
  const size_t n = size * count;
  return DYNSTR_put_bloco(static_cast<DYNSTR*>(out), p, static_cast<uint32_t>(n)) == DYNSTR_OK ? n
                                                                                               : 0;
}

size_t to_string(char* p, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(p, size * count);
  return size * count;
}

size_t to_file(char* p, size_t size, size_t count, void* out) {
  const size_t n = size * count;
  return std::fwrite(p, 1, n, static_cast<std::FILE*>(out)) == n ? n : 0;
}

// Used when a listing is requested for its side effect alone. Without a write callback libcurl
// would print the data to standard output.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// Reading position in a caller's text. It does not own the text, which has to stay unchanged until
// the transfer ends.
struct StringSource {
  const char* p;
  std::size_t left;
};

size_t from_string(char* buffer, size_t size, size_t count, void* in) {
  auto* s = static_cast<StringSource*>(in);
  // Gives as much as fits and moves on: 40000 bytes with a 16384-byte buffer go out as 16384,
  // 16384 and 7232. The next call returns 0, which tells libcurl that the data has ended.
  const std::size_t n = std::min(size * count, s->left);
  std::memcpy(buffer, s->p, n);
  s->p += n;
  s->left -= n;
  return n;
}

size_t from_file(char* buffer, size_t size, size_t count, void* in) {
  return std::fread(buffer, 1, size * count, static_cast<std::FILE*>(in));
}

// The common set-up, the transfer and its result (the mapped code).
int perform(Handle* h, Easy& e, const std::string& url) {
  HTTPCLIENT* c = h->context;
  const int32_t log = c->log_options;
  CURL* x = e.h;
  // The callback and its data are set before the transfer starts, since debug output begins with
  // the connection.
  if (log & hc::kLogDebug) {
    curl_easy_setopt(x, CURLOPT_DEBUGFUNCTION, debug_callback);
    curl_easy_setopt(x, CURLOPT_DEBUGDATA, c);
    curl_easy_setopt(x, CURLOPT_VERBOSE, 1L);
  }
  curl_easy_setopt(x, CURLOPT_NOPROGRESS, 1L);
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
  // other threads are running.
  curl_easy_setopt(x, CURLOPT_NOSIGNAL, 1L);
  if (const char* v = hc::setting(c, "ftp_usuario")) curl_easy_setopt(x, CURLOPT_USERNAME, v);
  if (const char* v = hc::setting(c, "ftp_senha")) curl_easy_setopt(x, CURLOPT_PASSWORD, v);
  // Set after the separate name and password because it replaces both when the combined setting is
  // present.
  if (const char* v = hc::setting(c, "ftp_userpwd")) curl_easy_setopt(x, CURLOPT_USERPWD, v);
  curl_easy_setopt(x, CURLOPT_CONNECTTIMEOUT, static_cast<long>(c->timeout));
  // Zero means no limit on the whole transfer, so a large file may take as long as it needs. The
  // connection and the server's replies have their own limits.
  curl_easy_setopt(x, CURLOPT_TIMEOUT, 0L);
  curl_easy_setopt(x, CURLOPT_FTP_RESPONSE_TIMEOUT, static_cast<long>(c->timeout - 1));
  // The same limit as the line above, under libcurl's newer name for the option.
  curl_easy_setopt(x, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(c->timeout - 1));
  // Cleared first, because libcurl may leave the buffer untouched and the trace line would then
  // show an earlier message.
  h->error_text[0] = '\0';
  curl_easy_setopt(x, CURLOPT_ERRORBUFFER, h->error_text);
  if (sftp(url)) {
    // Host keys are checked as certificates are: an unknown or changed key
    // fails the transfer.
    std::string known;
    // The configured file comes first, then the one in the user's home folder.
    if (const char* v = hc::setting(c, "ftp_known_hosts")) {
      known = v;
    } else if (const char* home = std::getenv("HOME")) {
      known = std::string(home) + "/.ssh/known_hosts";
    }
    curl_easy_setopt(x, CURLOPT_SSH_KNOWNHOSTS, known.c_str());
    // Password login alone is offered, so keys and agents on the machine are not tried.
    curl_easy_setopt(x, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PASSWORD));
  }
  // These commands run after the transfer and not at all if it failed. Renames after an upload and
  // the commands of op_command rely on that order. The list is still owned by the Easy.
  if (e.quote) curl_easy_setopt(x, CURLOPT_POSTQUOTE, e.quote);
  curl_easy_setopt(x, CURLOPT_URL, url.c_str());
  const CURLcode rc = curl_easy_perform(x);
  // libcurl's codes fit in eight bits, so the cast loses nothing.
  h->last_transfer = static_cast<uint8_t>(rc);
  if (log & hc::kLogDetail) hc::log_line(c->secrets(), "URL=[%s]", url.c_str());
  if (rc == CURLE_OK) return 0;
  if (log & hc::kLogTrace)
    hc::log_line(c->secrets(), "ftp,perform()=%d[%s]", static_cast<int>(rc), h->error_text);
  return hc::map_curl_code(rc);
}

// The listing of a folder URL (ending in "/"): 0 and the entries, or the
// mapped code; *raw_code gets libcurl's own code.
int list_folder(Handle* h, const std::string& folder_url, std::vector<hc::ListEntry>* out,
                int* raw_code = nullptr) {
  // When no handle can be made, raw_code is left as it was. Callers start it at 0, so an old "not
  // found" cannot be read from it.
  Easy e;
  if (!e.h) return 6;
  std::string text;
  curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, to_string);
  curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &text);
  const int rc = perform(h, e, folder_url);
  // Taken before the early return, since callers look at it precisely when the listing failed.
  if (raw_code) *raw_code = h->last_transfer;
  if (rc != 0) return rc;
  *out = hc::parse_listing(text);
  return 0;
}

// Target URL of a download, existence test or masked copy.
std::string target_url(Handle* h) {
  // A full address goes out as the caller wrote it, escapes included. A relative name is encoded
  // here, so it must be given in plain form.
  if (h->work_url.empty()) return h->remote;
  return h->work_url + "/" + encode_path(h->remote);
}

// False when the file cannot be examined; size is then left unchanged. Links are followed.
bool file_size(const std::string& path, int64_t* size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *size = st.st_size;
  return true;
}

// A download of `url` into the local file `path`: the partial file goes
// when the transfer fails.
int download_to_file(Handle* h, const std::string& url, const std::string& path, int64_t* size) {
  Easy e;
  if (!e.h) return 6;
  // Opening for writing empties an existing file at once, and the failure path below deletes it.
  // After a failed transfer there is therefore no file at path, neither the new one nor an earlier
  // one.
  vorn::plat::fs::File f(vorn::plat::fs::open(path, "wb"));
  if (!f) return 15;
  curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, to_file);
  curl_easy_setopt(e.h, CURLOPT_WRITEDATA, f.get());
  int rc = perform(h, e, url);
  // The close comes first in the test so that it runs after a failed transfer too. Buffered bytes
  // may reach the disk only here, so a failing close turns a good transfer into 28 but does not
  // hide an earlier code. release() keeps the File from closing it again.
  if (std::fclose(f.release()) != 0 && rc == 0) rc = 28;
  if (rc != 0) {
    ::unlink(path.c_str());
    return rc;
  }
  int64_t n = 0;
  if (!file_size(path, &n)) return 16;
  if (size) *size = n;
  return 0;
}

int op_get(Handle* h, const char* local, const char* remote, DYNSTR* text, int64_t* size) {
  prepare(h, local, remote);
  if (!h->has_remote || h->remote.empty()) return 14;
  std::string url = target_url(h);
  std::string name = h->remote;
  if (h->work_url.empty()) name = name.substr(name.rfind('/') + 1);
  // A string, if given, wins over the local name. Pieces are added as they arrive, so after a
  // failure it may hold part of the text.
  if (text) {
    Easy e;
    if (!e.h) return 6;
    curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, to_dynstr);
    curl_easy_setopt(e.h, CURLOPT_WRITEDATA, text);
    const int rc = perform(h, e, url);
    if (rc == 0 && size) *size = DYNSTR_disponiveis(text);
    return rc;
  }
  const std::string path = h->has_local ? h->local : vorn::plat::fs::map_path(name);
  return download_to_file(h, url, path, size);
}

// Quote commands after an upload under the temporary name.
bool add_rename(Easy& e, const std::string& url, const std::string& name) {
  const std::string tmp = name + ".tmp";
  if (sftp(url)) {
    const std::string path = server_path(url);
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    return e.add_quote("rename " + quoted(folder + tmp) + " " + quoted(folder + name));
  }
  // FTP needs the pair in this order, RNFR then RNTO. Bare names are enough because the session is
  // then in the folder of the upload.
  return e.add_quote("RNFR " + tmp) && e.add_quote("RNTO " + name);
}

int op_put(Handle* h, const char* local, const char* remote, DYNSTR* text, int64_t* size) {
  prepare(h, local, remote);
  // Something to send is required: a string or a local file.
  if (!text && !h->has_local) return 14;
  if (h->work_url.empty() && !h->has_remote) return 14;
  std::string folder = h->work_url, name = h->remote;
  if (h->work_url.empty()) {
    const std::size_t slash = h->remote.rfind('/');
    if (slash == std::string::npos) return 19;
    folder = h->remote.substr(0, slash);
    name = h->remote.substr(slash + 1);
  } else if (!h->has_remote || name.empty()) {
    // With no remote name the file keeps its local one, without the folders. A string sent with
    // neither name ends in the empty-name test below.
    name = h->local.substr(h->local.rfind('/') + 1);
  }
  if (name.empty()) return 14;
  if (has_line_break(name)) return 14;  // it goes into a command
  std::string url = folder + "/" + encode_path(name);
  // Added to the URL alone; name keeps the final form, which add_rename needs as the target.
  if (h->send_mode) url += ".tmp";
  if (url.find('/') == std::string::npos) return 19;
  Easy e;
  if (!e.h) return 6;
  if (h->send_mode && !add_rename(e, url, name)) return 29;
  // Both sources are declared outside the branches because the read callbacks use them during
  // perform at the end.
  StringSource source{};
  vorn::plat::fs::File f;
  int64_t bytes = 0;
  if (text) {
    source.p = DYNSTR_str(text);
    source.left = DYNSTR_disponiveis(text);
    bytes = static_cast<int64_t>(source.left);
    curl_easy_setopt(e.h, CURLOPT_READFUNCTION, from_string);
    curl_easy_setopt(e.h, CURLOPT_READDATA, &source);
  } else {
    // A file that cannot be examined answers 16, one that cannot be opened 15. Its size is needed
    // before the transfer starts.
    if (!file_size(h->local, &bytes)) return 16;
    f.reset(vorn::plat::fs::open(h->local, "rb"));
    if (!f) return 15;
    if (h->context->log_options & hc::kLogDetail)
      hc::log_line(h->context->secrets(), "put(%s):%ldb.", h->local.c_str(),
                   static_cast<long>(bytes));
    curl_easy_setopt(e.h, CURLOPT_READFUNCTION, from_file);
    curl_easy_setopt(e.h, CURLOPT_READDATA, f.get());
  }
  // Set before the transfer, so the caller gets the intended size even when the upload then fails.
  if (size) *size = bytes;
  curl_easy_setopt(e.h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(e.h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes));
  return perform(h, e, url);
}

// Splits the target of an existence test into its folder URL and name.
int op_exists(Handle* h, const char* remote) {
  // Lists the parent folder and looks for an entry with exactly this name, so folders and links
  // count as well as files. Answers 0 when found, 25 when not, or the listing's code.
  prepare(h, nullptr, remote);
  if (!h->has_remote || h->remote.empty()) return 14;
  const std::string url = target_url(h);
  const std::size_t slash = url.rfind('/');
  if (slash == std::string::npos) return 25;
  // target_url may have encoded the name and listings carry plain names, so it is decoded before
  // the comparison: "a%20b.txt" is looked up as "a b.txt".
  const std::string name = decode_path(url.substr(slash + 1));
  std::vector<hc::ListEntry> entries;
  if (const int rc = list_folder(h, url.substr(0, slash + 1), &entries)) return rc;
  for (const auto& entry : entries)
    if (entry.name == name) return 0;
  return 25;
}

// MKD, DELE or RMD (mkdir, rm, rmdir on SFTP) after a listing of the folder.
int op_command(Handle* h, const char* remote, const char* ftp, const char* sftp_command,
               int no_slash) {
  prepare(h, nullptr, remote);
  if (!h->has_remote || h->remote.empty()) return 14;
  if (has_line_break(h->remote)) return 14;
  std::string url, name;
  if (!h->work_url.empty()) {
    url = h->work_url + "/";
    name = h->remote;
  } else {
    const std::size_t slash = h->remote.rfind('/');
    // Reached when there is neither a working URL nor a slash to cut at. The code differs by
    // caller: 18 for folders, 19 for files.
    if (slash == std::string::npos) return no_slash;
    url = h->remote.substr(0, slash + 1);
    name = h->remote.substr(slash + 1);
  }
  Easy e;
  if (!e.h) return 6;
  // SFTP gets the full decoded path. FTP gets the name as it stands, relative to the folder just
  // listed; it is not encoded, since it is no part of a URL.
  const bool ok =
      sftp(url) ? e.add_quote(std::string(sftp_command) + " " + quoted(server_path(url) + name))
                : e.add_quote(std::string(ftp) + " " + name);
  if (!ok) return 29;
  curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, discard);
  return perform(h, e, url);
}

// Masked copy: the count of files copied, or the negated code.
int op_masked_copy(Handle* h, const char* folder, const char* local, const char* mask) {
  prepare(h, local, folder);
  // Codes are negated throughout this method, so that a result of zero or more is a count.
  if (!mask || !h->has_remote) return -14;
  HTTPCLIENT* c = h->context;
  std::string url = h->work_url.empty() ? h->remote : h->work_url + "/" + encode_path(h->remote);
  // An empty folder counts as none given; otherwise the join below would give "/name", in the root
  // of the disk.
  if (h->has_local && h->local.empty()) h->has_local = false;
  std::vector<hc::ListEntry> entries;
  if (const int rc = list_folder(h, url + "/", &entries)) return -rc;
  // Points into entries, which must not change until the copying is done. Choosing first lets the
  // log tell how many files remain.
  std::vector<const hc::ListEntry*> chosen;
  for (const auto& entry : entries) {
    // FNM_PERIOD means a leading dot must be written in the mask: "*" does not match ".profile",
    // ".*" does.
    if (!entry.file || fnmatch(mask, entry.name.c_str(), FNM_PERIOD) != 0) continue;
    // The name comes from the server and is about to become part of a local path. A refused one is
    // logged and skipped without ending the copy.
    if (!hc::safe_name(entry.name)) {
      hc::log_line(c->secrets(), "ftp_copia_mascarado: nome recusado [%s]", entry.name.c_str());
      continue;
    }
    chosen.push_back(&entry);
  }
  int copied = 0;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const hc::ListEntry& entry = *chosen[i];
    if (c->log_options & hc::kLogDetail)
      hc::log_line(c->secrets(), "Falta:%d[%s]%lub", static_cast<int>(chosen.size() - i),
                   entry.name.c_str(), static_cast<unsigned long>(entry.size));
    const std::string path = h->has_local ? h->local + "/" + entry.name : entry.name;
    // A path of 256 characters or more is skipped, not cut, and does not count as copied.
    if (path.size() >= 256) {
      hc::log_line(c->secrets(), "ftp_copia_mascarado: caminho longo [%s]", path.c_str());
      continue;
    }
    // The first failed download ends the copy. Files already copied stay on disk, but their count
    // is replaced by the negated code.
    if (const int rc = download_to_file(h, url + "/" + encode_path(entry.name), path, nullptr))
      return -rc;
    ++copied;
  }
  return copied;
}

// Bounds of the remote folder walk: a server that shows links to folders as
// folders makes a tree without end. Settings of the family, defaults far
// above a store's tree; a value below 1 keeps the default.
constexpr int32_t kDefaultWalkDepth = 64;
constexpr int32_t kDefaultWalkListings = 10000;
// Differs from the walk's other results, 0 and 1, because op_list_folders treats a cut walk
// differently from a failed listing.
constexpr int kWalkBound = -1;

int32_t walk_bound(HTTPCLIENT* c, const char* key, int32_t fallback) {
  const char* v = hc::setting(c, key);
  // A missing setting, zero or a negative number all lead to the fallback.
  const int32_t n = v ? vorn::plat::strtol32(v) : 0;
  return n > 0 ? n : fallback;
}

// Breadth-first walk of the remote folders: their relative paths, parents
// first, each folder once (a name listed twice counts once). 0; 1 when a
// listing fails; kWalkBound when the walk would pass its depth or its
// number of listings.
int walk_folders(Handle* h, const std::string& root, std::vector<std::string>* paths) {
  HTTPCLIENT* c = h->context;
  const int32_t max_depth = walk_bound(c, "ftp_max_profundidade", kDefaultWalkDepth);
  const int32_t max_listings = walk_bound(c, "ftp_max_listagens", kDefaultWalkListings);
  std::unordered_set<std::string> seen;
  // Grows together with paths; the two must be pushed in step, or a folder would be given
  // another's depth.
  std::vector<int32_t> depths;  // of each path, by index
  std::size_t next = 0;
  std::string current;
  int32_t depth = 0, listings = 0;
  // The root is not stored in paths, so this flag lets the first pass run with an empty current
  // and depth 0.
  bool root_done = false;
  while (!root_done || next < paths->size()) {
    if (root_done) {
      depth = depths[next];
      // A copy, not a reference: the push_back below can move the vector's strings while current
      // is still in use.
      current = (*paths)[next++];
    }
    root_done = true;
    // The root's listing counts too, so a bound of 1 allows the root alone.
    if (++listings > max_listings) {
      hc::log_line(c->secrets(), "ftp_listar: mais de %d listagens", max_listings);
      return kWalkBound;
    }
    std::vector<hc::ListEntry> entries;
    int raw = 0;
    const int rc = list_folder(h, root + encode_path(current) + "/", &entries, &raw);
    if (rc != 0) {
      // A folder the server reports as missing, perhaps removed since its parent was listed,
      // counts as empty and does not fail the walk.
      if (raw == CURLE_REMOTE_FILE_NOT_FOUND) continue;
      return 1;
    }
    for (const auto& entry : entries) {
      // "." and ".." would lead the walk back to the same folder or above the root.
      if (!entry.directory || entry.name == "." || entry.name == "..") continue;
      std::string path = current + "/" + entry.name;
      // Paths are later written one to a line, and read_lines drops lines over kMaxLine, so a path
      // too long for that is refused here with a log entry.
      if (!hc::safe_name(entry.name) || path.size() + 1 > hc::kMaxLine) {
        hc::log_line(c->secrets(), "ftp_listar: pasta recusada [%s]", path.c_str());
        continue;
      }
      if (!seen.insert(path).second) continue;
      // Children of the root have depth 1, so with the default of 64 a folder at level 65 stops
      // the whole walk.
      if (depth + 1 > max_depth) {
        hc::log_line(c->secrets(), "ftp_listar: mais de %d niveis [%s]", max_depth, path.c_str());
        return kWalkBound;
      }
      paths->push_back(std::move(path));
      depths.push_back(depth + 1);
    }
  }
  return 0;
}

// Adds no slash at the end: callers append a relative path, empty or like "/a", and then the "/"
// that asks libcurl for a listing.
std::string folder_url(Handle* h) {
  return h->work_url.empty() ? h->remote : h->work_url + "/" + encode_path(h->remote);
}

// Replaces the content of the file. A false result can leave part of the text behind, so callers
// that need all or nothing clean up themselves.
bool write_whole(const std::string& path, const std::string& text) {
  vorn::plat::fs::File f(vorn::plat::fs::open(path, "w+b"));
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
  // The close is the left operand so that it runs after a short write as well; it may also be
  // where a write error first shows.
  return std::fclose(f.release()) == 0 && ok;
}

// Lines of a text file, each read whole (a line over the limit is logged
// and left out).
bool read_lines(HTTPCLIENT* c, const std::string& path, std::vector<std::string>* lines) {
  vorn::plat::fs::File f(vorn::plat::fs::open(path, "rb"));
  if (!f) return false;
  std::string line;
  // An int, because EOF must differ from the byte 0xFF.
  for (int ch; (ch = std::fgetc(f.get())) != EOF;) {
    if (ch != '\n') {
      line += static_cast<char>(ch);
      continue;
    }
    if (line.size() > hc::kMaxLine)
      hc::log_line(c->secrets(), "linha longa ignorada em %s", path.c_str());
    else lines->push_back(line);
    line.clear();
  }
  // A last line without a line feed counts too. The state files of the synchronisation are written
  // that way.
  if (!line.empty() && line.size() <= hc::kMaxLine) lines->push_back(line);
  return true;
}

// Writes one relative path to a line, parents before children, so a reader can create the folders
// in file order.
int op_list_folders(Handle* h, const char* folder, const char* list_file) {
  prepare(h, nullptr, folder);
  if (!h->has_remote || !list_file) return 14;
  const std::string list = vorn::plat::fs::map_path(list_file);
  std::vector<std::string> paths;
  int rc = walk_folders(h, folder_url(h), &paths);
  // A walk cut at its bounds answers as a failed listing but leaves the
  // list file as it was: nothing of a tree without end is written.
  if (rc == kWalkBound) return 1;
  std::string text;
  // The text goes to a ".tmp" file that is then renamed, so the list appears under its own name
  // complete.
  for (const auto& p : paths) text += p + "\n";
  if (rc == 0 &&
      (!write_whole(list + ".tmp", text) || ::rename((list + ".tmp").c_str(), list.c_str()) != 0))
    rc = 1;
  if (rc != 0) {
    ::unlink(list.c_str());
    ::unlink((list + ".tmp").c_str());
  }
  return rc;
}

int op_list_files(Handle* h, const char* folder, const char* dir_file, const char* file_list) {
  prepare(h, nullptr, folder);
  if (!h->has_remote || !dir_file || !file_list) return 14;
  HTTPCLIENT* c = h->context;
  std::vector<std::string> dirs;
  if (!read_lines(c, vorn::plat::fs::map_path(dir_file), &dirs)) return 1;
  const std::string out_path = vorn::plat::fs::map_path(file_list);
  // An empty entry stands for the root folder, which the folder list does not contain.
  dirs.insert(dirs.begin(), std::string());
  const std::string root = folder_url(h);
  std::string text;
  for (const auto& d : dirs) {
    // The folder list is an ordinary file whose content may come from elsewhere, so its paths are
    // checked again before they go into a URL.
    if (!d.empty() && !hc::safe_path(d)) {
      hc::log_line(c->secrets(), "ftp_listar: pasta recusada [%s]", d.c_str());
      continue;
    }
    std::vector<hc::ListEntry> entries;
    int raw = 0;
    if (list_folder(h, root + encode_path(d) + "/", &entries, &raw) != 0) {
      if (raw == CURLE_REMOTE_FILE_NOT_FOUND) continue;
      ::unlink(out_path.c_str());  // no partial list is left
      return 1;
    }
    for (const auto& entry : entries) {
      if (!entry.file) continue;
      const std::string line = hc::file_list_line(entry, d);
      // The line brings its own line feed, which the - 1 leaves out of the length, as read_lines
      // does when it applies the same limit.
      if (!hc::safe_name(entry.name) || line.size() - 1 > hc::kMaxLine) {
        hc::log_line(c->secrets(), "ftp_listar: arquivo recusado [%s/%s]", d.c_str(),
                     entry.name.c_str());
        continue;
      }
      text += line;
    }
  }
  if (!write_whole(out_path, text)) {
    ::unlink(out_path.c_str());
    return 1;
  }
  return 0;
}

// The memory came from mem::alloc with placement new, so the destructor is called by hand and the
// block released the same way; delete would not match. The context goes first, while the handle
// still holds it.
void destroy(Handle* h) {
  if (!h) return;
  HTTPCLIENT_destroi(h->context);
  h->~HTTPCLIENTFTPCLI();
  mem::release(h);
}

int create(Handle** out, int32_t timeout, int32_t log, const char* prefix, const char* suffix,
           int32_t a, int32_t b, int32_t cc) {
  if (!out) return 12;
  *out = nullptr;
  // On failure nothing is left for the caller to free, and *out stays null.
  void* place = mem::alloc(sizeof(Handle));
  if (!place) return 12;
  auto* h = new (place) Handle;
  if (HTTPCLIENT_cria(&h->context, 1) != 0) {
    destroy(h);
    return 12;
  }
  HTTPCLIENT_muda_timeout(h->context, timeout);
  HTTPCLIENT_muda_opcoes_de_log(h->context, log);
  // Without a prefix no settings are loaded and base_url stays empty, so remote names have to be
  // full addresses.
  if (prefix) {
    HTTPCLIENT_carrega_configs(h->context, prefix, suffix, a, b, cc);
    if (const char* v = hc::setting(h->context, "ftp_modo_envia"))
      h->send_mode = vorn::plat::strtol32(v);
    if (const char* address = hc::setting(h->context, "ftp_endereco")) {
      const char* path = hc::setting(h->context, "ftp_path");
      h->base_url = std::string(address) + "/" + (path ? path : "");
    }
  }
  *out = h;
  return 0;
}

// One line of an operation's end, with log bit 1.
template <typename... A>
void end_line(Handle* h, const char* format, A... args) {
  if (h->context->log_options & hc::kLogDetail)
    hc::log_line(h->context->secrets(), format, args...);
}

std::string url_for_log(Handle* h) { return target_url(h); }

}  // namespace

// ---- Handle -------------------------------------------------------------

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_cria(HTTPCLIENTFTPCLI** handle, int32_t timeout,
                                                    int32_t opcoes_de_log, const char* prefixo,
                                                    const char* sufixo, int32_t a, int32_t b,
                                                    int32_t cc) {
  return guarded(12,
                 [&] { return create(handle, timeout, opcoes_de_log, prefixo, sufixo, a, b, cc); });
}

HTTPCLIENT_API void VR_STDCALL HTTPCLIENTFTPCLI_destroi(HTTPCLIENTFTPCLI* handle) {
  guarded_void([&] { destroy(handle); });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_valido(const char* texto) {
  return texto && is_server_url(texto) ? 1 : 0;
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_valido(const char* texto) {
  return HTTPCLIENTFTPCLI_ftp_valido(texto);
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_get(HTTPCLIENTFTPCLI* h, const char* local,
                                                       const char* remoto, DYNSTR* texto,
                                                       int64_t* tamanho) {
  return guarded(28, [&] {
    if (!h) return 17;
    // The operation runs before the log line is built, because has_local and the URL in that line
    // are what prepare stored.
    const int rc = op_get(h, local, remoto, texto, tamanho);
    end_line(h, "ftp_get(\"%s\",\"%s\")=%d.",
             texto ? "(string)" : or_null(h->has_local ? h->local.c_str() : nullptr),
             url_for_log(h).c_str(), rc);
    return rc;
  });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_put(HTTPCLIENTFTPCLI* h, const char* local,
                                                       const char* remoto, DYNSTR* texto,
                                                       int64_t* tamanho) {
  return guarded(28, [&] {
    if (!h) return 17;
    const int rc = op_put(h, local, remoto, texto, tamanho);
    // The string's length, not its text.
    const std::string what = texto ? "(" + std::to_string(DYNSTR_disponiveis(texto)) + "b)"
                                   : (h->has_local ? h->local : std::string("null"));
    end_line(h, "ftp_put(\"%s\",\"%s\")=%d.", what.c_str(), url_for_log(h).c_str(), rc);
    return rc;
  });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_existe_arquivo(HTTPCLIENTFTPCLI* h,
                                                                  const char* remoto) {
  return guarded(28, [&] {
    if (!h) return 17;
    const int rc = op_exists(h, remoto);
    end_line(h, "ftp_existe_arquivo(%s)=%d.", or_null(remoto), rc);
    return rc;
  });
}

// The three one-command exports: FTP command, SFTP quote command, failure code.
static int remote_command(HTTPCLIENTFTPCLI* h, const char* remoto, const char* ftp,
                          const char* sftp, int fails, const char* name) {
  return guarded(28, [&] {
    if (!h) return 17;
    const int rc = op_command(h, remoto, ftp, sftp, fails);
    end_line(h, "%s(%s)=%d.", name, or_null(remoto), rc);
    return rc;
  });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_cria_diretorio(HTTPCLIENTFTPCLI* h,
                                                                  const char* remoto) {
  return remote_command(h, remoto, "MKD", "mkdir", 18, "ftp_cria_diretorio");
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_apaga_diretorio(HTTPCLIENTFTPCLI* h,
                                                                   const char* remoto) {
  return remote_command(h, remoto, "RMD", "rmdir", 18, "ftp_apaga_diretorio");
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_apaga_arquivo(HTTPCLIENTFTPCLI* h,
                                                                 const char* remoto) {
  return remote_command(h, remoto, "DELE", "rm", 19, "ftp_apaga_arquivo");
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_copia_mascarado(HTTPCLIENTFTPCLI* h,
                                                                   const char* pasta_remota,
                                                                   const char* pasta_local,
                                                                   const char* mascara) {
  // The fallback is negative like the other failures here, since a positive result would read as a
  // count of files.
  return guarded(-28, [&] {
    if (!h) return -17;
    const int rc = op_masked_copy(h, pasta_remota, pasta_local, mascara);
    end_line(h, "ftp_copia_mascarado(\"%s\")=%d.", or_null(mascara), rc);
    return rc;
  });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_listar_diretorios_remoto(
    HTTPCLIENTFTPCLI* h, int32_t reservado, const char* pasta_remota, const char* lista) {
  (void)reservado;
  return guarded(1, [&] {
    if (!h) return 17;
    const int rc = op_list_folders(h, pasta_remota, lista);
    end_line(h, "ftp_listar_diretorio_remoto(\"%s\")=%d.", or_null(pasta_remota), rc);
    return rc;
  });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_ftp_listar_arquivos_remoto(
    HTTPCLIENTFTPCLI* h, int32_t reservado, const char* pasta_remota, const char* lista_pastas,
    const char* lista_arquivos) {
  (void)reservado;
  return guarded(1, [&] {
    if (!h) return 17;
    const int rc = op_list_files(h, pasta_remota, lista_pastas, lista_arquivos);
    end_line(h, "ftp_listar_arquivos_remotos(\"%s\")=%d.", or_null(pasta_remota), rc);
    return rc;
  });
}

// ---- One-call forms -------------------------------------------------------

namespace {

// create cleans up after itself on failure, so its code can be returned at once. Otherwise the
// handle lives for just the one operation and its code is what the caller gets.
template <typename Op>
int one_call(int32_t timeout, int32_t log, const char* prefix, const char* suffix, int32_t a,
             int32_t b, int32_t cc, Op op) {
  Handle* h = nullptr;
  const int rc = create(&h, timeout, log, prefix, suffix, a, b, cc);
  if (rc != 0) return rc;
  const int result = op(h);
  destroy(h);
  return result;
}

}  // namespace

// Defines an export that takes the settings and one remote name and passes them through one_call
// to the matching handle call, so both forms give the same codes and log lines.
#define VORN_FTP_ONE_CALL(name, op)                                                               \
  HTTPCLIENT_API int VR_STDCALL name(int32_t timeout, int32_t opcoes_de_log, const char* prefixo, \
                                     const char* sufixo, int32_t a, int32_t b, int32_t cc,        \
                                     const char* remoto) {                                        \
    return guarded(28, [&] {                                                                      \
      return one_call(timeout, opcoes_de_log, prefixo, sufixo, a, b, cc,                          \
                      [&](Handle* h) { return op(h, remoto); });                                  \
    });                                                                                           \
  }
VORN_FTP_ONE_CALL(HTTPCLIENTFTPCLI_existe_arquivo, HTTPCLIENTFTPCLI_ftp_existe_arquivo)
VORN_FTP_ONE_CALL(HTTPCLIENTFTPCLI_cria_diretorio, HTTPCLIENTFTPCLI_ftp_cria_diretorio)
VORN_FTP_ONE_CALL(HTTPCLIENTFTPCLI_apaga_diretorio, HTTPCLIENTFTPCLI_ftp_apaga_diretorio)
VORN_FTP_ONE_CALL(HTTPCLIENTFTPCLI_apaga_arquivo, HTTPCLIENTFTPCLI_ftp_apaga_arquivo)
#undef VORN_FTP_ONE_CALL

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_get(int32_t timeout, int32_t opcoes_de_log,
                                                   const char* prefixo, const char* sufixo,
                                                   int32_t a, int32_t b, int32_t cc,
                                                   const char* local, const char* remoto,
                                                   DYNSTR* texto, int64_t* tamanho) {
  return guarded(28, [&] {
    return one_call(timeout, opcoes_de_log, prefixo, sufixo, a, b, cc, [&](Handle* h) {
      return HTTPCLIENTFTPCLI_ftp_get(h, local, remoto, texto, tamanho);
    });
  });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_put(int32_t timeout, int32_t opcoes_de_log,
                                                   const char* prefixo, const char* sufixo,
                                                   int32_t a, int32_t b, int32_t cc,
                                                   const char* local, const char* remoto,
                                                   DYNSTR* texto, int64_t* tamanho) {
  return guarded(28, [&] {
    return one_call(timeout, opcoes_de_log, prefixo, sufixo, a, b, cc, [&](Handle* h) {
      return HTTPCLIENTFTPCLI_ftp_put(h, local, remoto, texto, tamanho);
    });
  });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_copia_mascarado(
    int32_t timeout, int32_t opcoes_de_log, const char* prefixo, const char* sufixo, int32_t a,
    int32_t b, int32_t cc, const char* pasta_remota, const char* pasta_local, const char* mascara) {
  // Does not go through one_call because a failure to create must be negated: 12 becomes -12,
  // where a plain 12 would mean twelve files copied.
  return guarded(-28, [&] {
    Handle* h = nullptr;
    const int rc = create(&h, timeout, opcoes_de_log, prefixo, sufixo, a, b, cc);
    if (rc != 0) return -rc;
    const int result = HTTPCLIENTFTPCLI_ftp_copia_mascarado(h, pasta_remota, pasta_local, mascara);
    destroy(h);
    return result;
  });
}

// ---- Synchronisation ------------------------------------------------------

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Makes the folder and its missing parents, one level at a time.
bool make_folders(const std::string& path) {
  // Starts at 1 so that a leading slash does not yield an empty part. For "/a/b" it makes "/a" at
  // position 2 and "/a/b" at the end. EEXIST is accepted, as most levels exist on later runs.
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Collects regular files with their full paths, going down into folders. A folder that cannot be
// opened adds nothing.
void walk_local(const std::string& folder, std::vector<std::string>* out) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
    struct stat st {};
    // lstat does not follow links: a link to a folder is not entered and a link to a file is not
    // listed, so the synchronisation neither leaves the tree nor deletes links.
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) walk_local(path, out);
    else if (S_ISREG(st.st_mode)) out->push_back(path);
  }
  ::closedir(d);
}

// A file that was never made counts as removed, since an early failure leaves some of them
// unwritten.
int remove_work_file(const char* name) {
  if (!exists(name)) return 0;
  return ::unlink(name) == 0 ? 0 : 56;
}

struct RemoteFile {
  // All three are kept as text, because they are compared with a recorded line and not calculated
  // with.
  std::string size, time, name;  // time with its "$$"
};

bool parse_file_line(const std::string& line, RemoteFile* f) {
  const std::size_t dollars = line.find("$$");
  if (dollars == std::string::npos) return false;
  // Searched from the "$$" on. In "120 $$T##/in/a.txt" the size is "120", the time "$$T" and the
  // name "/in/a.txt"; a later "##" stays in the name.
  const std::size_t hashes = line.find("##", dollars);
  if (hashes == std::string::npos) return false;
  f->size = line.substr(0, dollars);
  while (!f->size.empty() && f->size.back() == ' ') f->size.pop_back();
  f->time = line.substr(dollars, hashes - dollars);
  f->name = line.substr(hashes + 2);
  return true;
}

int synchronise(Handle* h, const char* remote, const std::string& local) {
  HTTPCLIENT* c = h->context;
  // Fixed names relative to the working folder, so two synchronisations must not run there at the
  // same time.
  const char* kDirs = ".dir_remoto";
  const char* kFiles = ".arq_remoto";
  const char* kLocal = ".arq_local";
  // Mirrors the local tree: the record for local/in/a.txt is local/VSYNC/in/a.txt.
  const std::string state_root = local + "/VSYNC";
  int rc = HTTPCLIENTFTPCLI_ftp_listar_diretorios_remoto(h, 0, remote, kDirs);
  std::vector<std::string> dirs;
  if (rc == 0 && !read_lines(c, kDirs, &dirs)) rc = 1;
  if (rc == 0) {
    if (!make_folders(state_root)) rc = 15;
    for (const auto& d : dirs) {
      if (rc != 0) break;
      if (!hc::safe_path(d)) continue;
      // Both trees are made before any download, because neither the download nor write_whole
      // creates folders.
      if (!make_folders(local + d) || !make_folders(state_root + d)) rc = 15;
    }
  }
  // Uses the folder list just written, so this order is fixed.
  if (rc == 0) rc = HTTPCLIENTFTPCLI_ftp_listar_arquivos_remoto(h, 0, remote, kDirs, kFiles);
  // After a failed listing nothing local is touched: the remote list would
  // be partial, and every local file missing from it would go.
  if (rc == 0) {
    std::vector<std::string> locals;
    // Taken before the downloads, so the deletion step considers just the files that were there at
    // the start.
    walk_local(local, &locals);
    std::string text;
    for (const auto& l : locals) text += l + "\n";
    write_whole(kLocal, text);
    std::vector<std::string> lines;
    read_lines(c, kFiles, &lines);
    std::vector<RemoteFile> files;
    for (const auto& line : lines) {
      RemoteFile f;
      if (!parse_file_line(line, &f)) break;
      files.push_back(f);
    }
    const std::string remote_base = remote ? remote : "";
    for (const auto& f : files) {
      if (!hc::safe_path(f.name)) continue;
      const std::string target = local + f.name;
      const std::string state = state_root + f.name;
      if (state.size() >= 256 || target.size() >= 256) {
        hc::log_line(c->secrets(), "sincronismo: caminho longo [%s]", target.c_str());
        continue;
      }
      // For a file of 120 bytes and time "$$T" the record is "120-$$T". A change in size or time
      // on the server makes it differ.
      const std::string record = f.size + "-" + f.time;
      std::vector<std::string> recorded;
      bool up_to_date = false;
      // A file is skipped when its state file is exactly this one line and the local copy still
      // has the listed size. A copy deleted or cut short is thus fetched again although its record
      // matches.
      if (exists(state) && read_lines(c, state, &recorded) && recorded.size() == 1 &&
          recorded[0] == record) {
        int64_t n = -1;
        up_to_date = file_size(target, &n) && std::to_string(n) == f.size;
      }
      if (up_to_date) continue;
      const std::string from = remote_base + f.name;
      const int got = HTTPCLIENTFTPCLI_ftp_get(h, target.c_str(), from.c_str(), nullptr, nullptr);
      if (got != 0) {
        // The file keeps its old state and is tried again next time.
        hc::log_line(c->secrets(), "sincronismo: ftp_get(%s)=%d.", from.c_str(), got);
        continue;
      }
      // Written after a successful download only; an earlier write would mark a file as current
      // that never arrived.
      write_whole(state, record);
    }
    // Local files the server no longer has go, with their state files: the
    // relative name must equal a listed one.
    for (const auto& path : locals) {
      // Leaves the state files alone, and with them any file whose path contains this text at any
      // level.
      if (path.find("VSYNC") != std::string::npos) continue;
      if (path.compare(0, local.size(), local) != 0) continue;
      // Keeps its leading slash, like the listed names: "/data/in/a.txt" under "/data" gives
      // "/in/a.txt".
      const std::string relative = path.substr(local.size());
      bool listed = false;
      for (const auto& f : files) listed = listed || f.name == relative;
      if (listed) continue;
      ::unlink(path.c_str());
      ::unlink((state_root + relative).c_str());
    }
  }
  // A single | runs all three removals; || would stop at the first failure. The values are 0 or
  // 56, so the result is one of these. This runs after failures too, but 56 does not replace an
  // earlier code.
  const int removed = remove_work_file(kDirs) | remove_work_file(kFiles) | remove_work_file(kLocal);
  if (rc == 0 && removed) rc = 56;
  return rc;
}

}  // namespace

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTFTPCLI_sincronismo(
    int32_t timeout, int32_t opcoes_de_log, const char* prefixo, const char* sufixo, int32_t a,
    int32_t b, int32_t cc, int32_t reservado, const char* pasta_remota, const char* pasta_local) {
  (void)reservado;
  return guarded(28, [&] {
    if (!pasta_local) return 14;
    Handle* h = nullptr;
    const int rc = create(&h, timeout, opcoes_de_log, prefixo, sufixo, a, b, cc);
    if (rc != 0) return rc;
    // Slashes at the end are cut because the relative names begin with one: "/data/" would give
    // "/data//in/a.txt" and upset the comparison in the deletion step.
    std::string local = vorn::plat::fs::map_path(pasta_local);
    while (local.size() > 1 && local.back() == '/') local.pop_back();
    // A null remote folder becomes an empty one, which the listings accept as the configured base
    // folder; they refuse null.
    const int result = synchronise(h, pasta_remota ? pasta_remota : "", local);
    destroy(h);
    return result;
  });
}
