// The SOAP client runtime every web-service client of the tree shares: a
// streaming XML writer and reader with one saved position, the Base64
// codec, the value elements, the exception and the port-type base
// (archive soaprt, no transport). The server record and the call are the
// transport's: soaprt_http (over the HTTP client) or soaprt_socket (its
// own HTTP/1.x over one TCP connection).
//
// Texts are bytes (Latin-1 in requests, as sent in replies). The reader
// does not handle CDATA sections, comments or processing instructions:
// only a leading "<?xml " declaration is skipped by the call, so an element
// text sent as CDATA is misread. Request texts must hold no control
// characters other than TAB, LF and CR (a strict server refuses them and
// reads a CR as LF).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace vorn::soaprt {

// Raised by value for every failure of a call and caught as const&; only
// the four-argument constructor writes the log line, so one failure logs
// one line however often the object is copied. It keeps the source unit
// (a static text), the line, its own copy of the message and the code.
class CVExcecao {
 public:
  CVExcecao(int32_t codigo, const char* mensagem, const char* fonte, int linha);
  CVExcecao(const CVExcecao&) = default;
  CVExcecao& operator=(const CVExcecao&) = default;
  virtual ~CVExcecao() = default;
  // "fonte(linha):mensagem" and an end of line; the code is not written.
  virtual void escreve(std::ostream& saida) const;
  int32_t codigo() const noexcept { return codigo_; }
  const char* fonte() const noexcept { return fonte_; }
  int linha() const noexcept { return linha_; }
  const std::string& mensagem() const noexcept { return mensagem_; }

 private:
  const char* fonte_;
  int linha_;
  std::string mensagem_;
  int32_t codigo_;
};

// Where CVExcecao failures go, the four fields as raised. Null until a
// transport build installs its own (soaprt_http: the HTTP client's log
// channel; soaprt_socket: the web-service log channel).
using LogHook = void (*)(const char* fonte, int linha, int32_t codigo, const char* mensagem);
void install_default_log(LogHook hook) noexcept;

class CCodec {
 public:
  virtual void codifica(std::string& saida, const std::string& entrada) = 0;
  virtual void decodifica(std::string& saida, const std::string& entrada) = 0;
  virtual ~CCodec() = default;
};

// RFC 4648 alphabet with '=' padding. Decoding skips every character
// outside the alphabet ('=' included, wherever it stands); a last group of
// one character gives nothing.
class CCodecBase64 : public CCodec {
 public:
  void codifica(std::string& saida, const std::string& entrada) override;
  void decodifica(std::string& saida, const std::string& entrada) override;
};

class CXml {
 public:
  CXml();
  virtual ~CXml() = default;
  CXml(const CXml&) = delete;
  CXml& operator=(const CXml&) = delete;

  bool escrevendo() const noexcept { return !lendo_; }
  bool lendo() const noexcept { return lendo_; }
  // The text written so far (empty once reading).
  const std::string& texto() const noexcept { return saida_; }

  bool abre_tag(const char* nome);
  void fecha_tag(const char* nome);
  void escreve_texto(const char* texto, int nivel);
  void escreve_valor(const char* texto) { escreve_texto(texto, 100); }

  bool le_tag(bool* vazio = nullptr);
  void le_texto(std::string& saida);
  int le_entidade();
  void carrega(std::string_view documento);
  std::size_t posicao() const noexcept { return pos_; }
  void reposiciona(std::size_t posicao) noexcept { pos_ = posicao; }
  bool pula_elemento(const char* nome);

  // The last tag read: raw name (with prefix and a closing '/'), local
  // name, and its type attribute (empty when none).
  const char* nome_tag() const noexcept { return tag_; }
  const char* nome_local() const noexcept { return local_; }
  const char* tipo() const noexcept { return tipo_; }

 private:
  int proximo() noexcept;  // the next byte, or -1 at the end
  int olha() const noexcept;

  bool lendo_ = false;
  std::string saida_;
  std::string documento_;
  std::size_t pos_ = 0;
  char tag_[256] = {};
  const char* local_ = tag_;
  char tipo_[32] = {};
  CCodecBase64 codec_;
};

// Value elements: tag, value, closing tag in either direction. A false
// abre_tag leaves the value untouched. A null name (reader only) reads the
// text and the closing tag of an element whose tag was already read.
void soap_trata_string(CXml& xml, const char* nome, std::string& valor);
void soap_trata_bool(CXml& xml, const char* nome, unsigned char& valor);
void soap_trata_long(CXml& xml, const char* nome, int32_t& valor);
void soap_trata_int(CXml& xml, const char* nome, int& valor);
void soap_trata_double(CXml& xml, const char* nome, double& valor);
// Leading decimal number, as the 32-bit atol reads it (saturating).
int32_t soap_atol(const char* texto) noexcept;

// The per-call server record. Each transport defines it in its own header
// (vorn/soaprt/http.hpp, vorn/soaprt/socket.hpp); port types, messages and
// value elements only hold it by reference, so they serve both builds. A
// program links one transport: the two define the marker
// vorn_soaprt_transporte_unico and a second one fails the link.
class CServidorSoap;

// "VMAA" with VMAASERV.TXT in the working folder, else "VMBB" with
// VMBBSERV.TXT, else "VMWS".
const char* escolhe_prefixo_cfg();

class CPortType {
 public:
  explicit CPortType(CServidorSoap& servidor) noexcept : servidor_(&servidor) {}
  virtual ~CPortType() = default;
  virtual const char* nmspace() const { return nullptr; }
  virtual const char* nome_porta() const { return nullptr; }
  // Null: the configured path followed by the port name.
  virtual const char* path_servico() const { return nullptr; }
  CServidorSoap& servidor() const noexcept { return *servidor_; }

  // Sends the request written into `xml` and leaves it reading just inside
  // the reply's Body; every failure raises CVExcecao.
  void chama(const char* acao, CXml& xml);

 private:
  CServidorSoap* servidor_;
};

}  // namespace vorn::soaprt
