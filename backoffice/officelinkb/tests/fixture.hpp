// A case of its own against the back-office peer: a working folder with
// LOGCORE.CFG (the HTTP client's log in BASE/), the peer journaling into
// peer/, the layer files the case writes, and readers of the journal.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "vorn/jsonparse.h"
#include "vorn/officelinkb.h"
#include "vorn/xmlwrap.h"
#include "vorn/testing/peers.hpp"
#include "vorn/testing/support.hpp"

namespace officelinkb_test {

using vorn::testing::write_file;

// One journal entry, read with jsonparse.
class Entry {
 public:
  explicit Entry(const std::string& line) : root_(VJSON_parse_string(line.c_str())) {}
  ~Entry() { VJSON_destroi(root_); }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  bool ok() const { return root_ != nullptr; }
  // A text at a path of member names ("header", "AuthenticationInfo", ...);
  // "<none>" when absent.
  std::string text(std::initializer_list<const char*> names) const {
    const VJSON* n = root_;
    for (const char* name : names) {
      if (!n) break;
      n = VJSON_pega_item_de_objeto(n, name);
    }
    const char* s = n ? VJSON_conteudo_pstring(n) : nullptr;
    return s ? s : "<none>";
  }
  bool has(std::initializer_list<const char*> names) const {
    const VJSON* n = root_;
    for (const char* name : names) {
      if (!n) return false;
      n = VJSON_pega_item_de_objeto(n, name);
    }
    return n != nullptr && VJSON_tipo(n) != VJSON_NULL;
  }

 private:
  VJSON* root_;
};

class PeerCase : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_EQ(::mkdir(path("BASE").c_str(), 0755), 0);
    ASSERT_TRUE(write_file(path("LOGCORE.CFG"), "BASE=" + path("BASE") + "\r\n"));
    peer_ = std::make_unique<vorn::testing::BackofficePeer>(dir());
    ASSERT_TRUE(peer_->ok()) << "the back-office peer did not start";
  }

  // Every request body the peer recorded is well-formed XML.
  void TearDown() override {
    if (peer_ && !peer_->journal().empty()) {
      const auto lint =
          vorn::testing::run_command("xmllint --noout '" + peer_->dir() + "'/req-*.xml 2>&1");
      EXPECT_EQ(lint.status, 0) << lint.out;
    }
    peer_.reset();
    TempWorkDir::TearDown();
  }

  vorn::testing::BackofficePeer& peer() { return *peer_; }
  // The usual service layer: the peer's address and the ws/ path.
  void layer(const std::string& extra = "", const std::string& file = "VMWS9001.CFG") {
    ASSERT_TRUE(write_file(path(file), "endereco=" + peer_->address() + "\npath=ws/\n" + extra));
  }
  void reply(const std::string& step) {
    ASSERT_TRUE(peer_->script("{\"buscarPreco\": [" + step + "]}"));
  }
  // The steps of several operations: {"op": [step], ...}.
  void script(const std::map<std::string, std::string>& steps) {
    std::string json = "{";
    for (const auto& [op, step] : steps) {
      if (json.size() > 1) json += ", ";
      json += "\"" + op + "\": [" + step + "]";
    }
    ASSERT_TRUE(peer_->script(json + "}"));
  }
  std::string log() const {
    return vorn::testing::command_output("cat '" + path("BASE") + "'/LGHTTPCLIENT/* 2>/dev/null");
  }
  // xmllint --xpath over the n-th request body.
  std::string xpath(int n, const std::string& expr) {
    const std::string file = peer_->dir() + "/req-" + pad(n) + ".xml";
    std::string out =
        vorn::testing::command_output("xmllint --xpath '" + expr + "' '" + file + "' 2>/dev/null");
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  static std::string pad(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%04d", n);
    return b;
  }

  struct Result {
    int code;
    std::string text;
  };
  Result lookup(const char* session = nullptr, const char* loja = "1", const char* item = "2",
                const char* ip = "10.0.0.1", int32_t size = 100) {
    std::vector<char> buf(static_cast<size_t>(size > 0 ? size : 0) + 1, 'X');
    const int code = DEDEVUR_busca_preco(session, loja, item, ip, buf.data(), size);
    return {code, code == 0 ? std::string(buf.data()) : std::string()};
  }

 private:
  std::unique_ptr<vorn::testing::BackofficePeer> peer_;
};

// A service whose calls each read their own layer pair, log options reset
// around every case.
class LayerCase : public PeerCase {
 protected:
  void SetUp() override {
    PeerCase::SetUp();
    *OFFICELINK_aponta_log_opcoes() = 0;
  }
  void TearDown() override {
    *OFFICELINK_aponta_log_opcoes() = 0;
    PeerCase::TearDown();
  }
  static std::string cfg(int service, int sub) {
    char name[32];
    std::snprintf(name, sizeof name, "VMWS%02d%02d.CFG", service, sub);
    return name;
  }
  // endereco only in (service, sub), path only in (service, 99); the
  // previous pair's own file is removed, so a call reading another
  // sub-operation finds no address.
  void own_layer(int service, int sub, const std::string& extra = "") {
    if (!own_.empty()) std::remove(path(own_).c_str());
    own_ = cfg(service, sub);
    ASSERT_TRUE(write_file(path(own_), "endereco=" + peer().address() +
                                           "\nsaas_endereco=" + peer().address() + "\n" + extra));
    ASSERT_TRUE(write_file(path(cfg(service, 99)), "path=x/\n"));
  }

  std::string own_;  // the current pair's own file
};

// An XML handle that frees its document.
struct Doc {
  XMLWRAP* h = nullptr;
  Doc() { XMLWRAP_inicializa(&h); }
  explicit Doc(const char* text) : Doc() { EXPECT_EQ(XMLWRAP_carrega_string(&h, text), 0); }
  ~Doc() { XMLWRAP_descarta(&h); }
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
  std::string text() {
    const char* t = nullptr;
    if (XMLWRAP_grava_xml_em_string(&h, &t) != 0 || !t) return "<none>";
    std::string s = t;
    XMLWRAP_libera_string_gravado(&h);
    return s;
  }
};

inline std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

inline std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace officelinkb_test
