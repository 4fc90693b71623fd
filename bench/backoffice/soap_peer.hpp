// What the back-office benchmarks share around their nginx peer: the reply
// envelopes it answers with, the working folder with the client's settings
// file, and the plain libcurl + libxml2 pieces of the yardstick clients.
#pragma once
#include <curl/curl.h>
#include <libxml/tree.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "nginx_peer.hpp"
#include "vorn/soaprt/soaprt.hpp"

namespace vorn::bench {

// A text as XML character data, the way the replies carry their documents.
inline std::string escaped(const std::string& text) {
  vorn::soaprt::CXml x;
  x.escreve_texto(text.c_str(), 0);
  return x.texto();
}

// A document-style envelope of the service `urn` around `body`.
inline std::string soap_envelope(const char* urn, const std::string& body) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
             "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"  xmlns:tns=\"") +
         urn + "\"><soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

// The document-style reply of `op` whose return text is `document`.
inline std::string return_reply(const char* urn, const char* op, const std::string& document) {
  return soap_envelope(urn, std::string("<tns:") + op + "Response><tns:return>" +
                                escaped(document) + "</tns:return></tns:" + op + "Response>");
}

// The RPC-style reply of `op` whose return text is `document`.
inline std::string rpc_reply(const char* urn, const char* op, const std::string& document) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"utf-8\"?><SOAP-ENV:Envelope "
             "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
             "xmlns:ns1=\"") +
         urn + "\"><SOAP-ENV:Body><ns1:" + op + "Response><return xsi:type=\"xsd:string\">" +
         escaped(document) + "</return></ns1:" + op +
         "Response></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The peer's host:port, as the settings files name it.
inline std::string address_of(const NginxPeer& p) {
  const std::string url = p.url("/");
  return url.substr(7, url.size() - 8);  // without http:// and '/'
}

inline bool write_text(const char* name, const std::string& text) {
  FILE* f = std::fopen(name, "w");
  if (!f) return false;
  const bool ok = std::fputs(text.c_str(), f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// Makes a fresh folder from `tmpl` (ending in XXXXXX) the working folder.
inline bool enter_fresh_folder(std::string tmpl) {
  return ::mkdtemp(tmpl.data()) && ::chdir(tmpl.c_str()) == 0;
}

inline size_t append_to_string(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

// The POST a plain client makes: `body` to `url` with the SOAPAction header
// `action`, the reply's body appended to `reply`.
inline CURLcode plain_post(CURL* h, const std::string& url, const char* action,
                           const std::string& body, std::string* reply) {
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, action);
  headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
  headers = curl_slist_append(headers, "Connection: close");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_to_string);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, reply);
  const CURLcode rc = curl_easy_perform(h);
  curl_slist_free_all(headers);
  return rc;
}

// The first element named `name` at or below `n` and its siblings, depth first.
inline xmlNode* find_element(xmlNode* n, const char* name) {
  for (; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE &&
        std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0)
      return n;
    if (xmlNode* c = find_element(n->children, name)) return c;
  }
  return nullptr;
}

}  // namespace vorn::bench
