// What the back-office benchmarks share around their nginx peer: the reply
// envelopes it answers with and the working folder with the client's
// settings file.
#pragma once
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

}  // namespace vorn::bench
