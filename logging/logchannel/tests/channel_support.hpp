// Shared by the channel tests: the three channels as table rows, a working
// folder with a base folder in LOGCORE.CFG, Sao Paulo time under the virtual
// clock at 2024-03-01 14:05:37 (17:05:37 UTC), expected lines, and cases run
// in a fresh process (a channel installs once per load of its library).
#pragma once
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/httpclient.h"
#include "vorn/plat/testing.hpp"
#include "vorn/satlogchan.h"
#include "vorn/testing/support.hpp"
#include "vorn/wslogchan.h"

namespace channel_test {

namespace vt = vorn::plat::testing;

inline constexpr int64_t kSeconds = 1709312737;  // 2024-03-01 17:05:37 UTC
inline constexpr const char* kStamp = "GMT:1/3/2024 17:05:37(1709312737)13OH5b";
inline constexpr const char* kToday = "20240301.VG1";

inline std::string T() { return std::to_string(static_cast<long>(::syscall(SYS_gettid))); }
inline std::string p66() { return "E5b " + T() + " "; }

using TaggedDump = void(VR_STDCALL*)(const char*, const char*, const void*, int);
using PlainDump = void(VR_STDCALL*)(const char*, const void*, int);
using TaggedLista = void(VR_STDCALL*)(const char*, const char*, va_list);
using TaggedPLista = void(VR_STDCALL*)(const char*, const char*, va_list*);
using PlainLista = void(VR_STDCALL*)(const char*, va_list);
using PlainPLista = void(VR_STDCALL*)(const char*, va_list*);
using TaggedPrint = void(VR_CDECL*)(const char*, const char*, ...);
using PlainPrint = void(VR_CDECL*)(const char*, ...);

// One channel under test. Tagged channels fill the tagged pointers, the
// client channel the plain ones.
struct Row {
  const char* lib;
  const char* name;  // log name and folder
  int kept;
  int purged;
  bool tagged;
  bool has_lista;
  int(VR_STDCALL* zipa)(intptr_t);
  TaggedDump dump, txt_dump;
  TaggedLista lista;
  TaggedPLista p_lista;
  TaggedPrint print;
  PlainDump dump0, txt_dump0;
  PlainLista lista0;
  PlainPLista p_lista0;
  PlainPrint print0;

  // The variadic export, with or without its tag.
  template <class... A>
  void log(const char* tag, const char* format, A... args) const {
    if (tagged) {
      print(tag, format, args...);
    } else {
      print0(format, args...);
    }
  }
  void do_dump(const char* tag, const char* caption, const void* bytes, int length,
               bool text = false) const {
    if (tagged) {
      (text ? txt_dump : dump)(tag, caption, bytes, length);
    } else {
      (text ? txt_dump0 : dump0)(caption, bytes, length);
    }
  }
  // Through _lista_print (false when the channel has none).
  bool via_lista(const char* tag, const char* format, ...) const {
    if (!has_lista) return false;
    va_list args;
    va_start(args, format);
    if (tagged) {
      lista(tag, format, args);
    } else {
      lista0(format, args);
    }
    va_end(args);
    return true;
  }
  void via_p_lista(const char* tag, const char* format, ...) const {
    va_list args;
    va_start(args, format);
    if (tagged) {
      p_lista(tag, format, &args);
    } else {
      p_lista0(format, &args);
    }
    va_end(args);
  }
  // The text after the line prefix for an entry with this tag.
  std::string text(const std::string& tag, const std::string& body) const {
    return tagged && !tag.empty() ? "[" + tag + "]" + body : body;
  }
  std::string header() const {
    return std::string("~$|") + name + "|66|0|13|0|102400|26|" + std::to_string(kept) + "|" +
           std::to_string(purged) + "|";
  }
};

inline const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      {"wslogchan", "LGSOAP", 12, 10, true, true, WSLOGCHAN_zipa, WSLOGCHAN_dump,
       WSLOGCHAN_txt_dump, WSLOGCHAN_lista_print, WSLOGCHAN_p_lista_print, _WSLOGCHAN_print,
       nullptr, nullptr, nullptr, nullptr, nullptr},
      {"satlogchan", "LGVSAT", 12, 10, true, false, SATLOGCHAN_zipa, SATLOGCHAN_dump,
       SATLOGCHAN_txt_dump, nullptr, SATLOGCHAN_p_lista_print, _SATLOGCHAN_print, nullptr, nullptr,
       nullptr, nullptr, nullptr},
      {"httpclient", "LGHTTPCLIENT", 32, 10, false, true, HTTPCLIENT_log_zipa, nullptr, nullptr,
       nullptr, nullptr, nullptr, HTTPCLIENT_log_dump, HTTPCLIENT_log_txt_dump,
       HTTPCLIENT_log_lista_print, HTTPCLIENT_log_p_lista_print, _HTTPCLIENT_log_print},
  };
  return r;
}

// The uptime in event stamps is not under the virtual clock.
inline std::string no_up(const std::string& s) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = s.find("[up=", from); at != std::string::npos; at = s.find("[up=", from)) {
    std::size_t end = at + 4;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    if (end > at + 4 && s.compare(end, 2, "s]") == 0) {
      out += s.substr(from, at - from) + "[up=Ns]";
      from = end + 2;
    } else {
      out += s.substr(from, at + 4 - from);
      from = at + 4;
    }
  }
  return out + s.substr(from);
}

// An event line (without CR LF) with the channel's prefix.
inline std::string ev(const std::string& name, const std::string& word) {
  return p66() + name + " " + word + "[up=Ns]" + kStamp + ".";
}

inline std::vector<std::string> lines(const std::string& s) { return vorn::testing::crlf_lines(s); }

inline int count(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size()))
    ++n;
  return n;
}

using vorn::testing::in_fresh_process;

// A working folder with "BASE" as logcore's base folder.
class ChannelTest : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
    ASSERT_EQ(::mkdir(path("BASE").c_str(), 0755), 0);
    ASSERT_TRUE(vorn::testing::write_file(path("LOGCORE.CFG"), "BASE=" + path("BASE") + "\r\n"));
    vt::use_virtual_clock(kSeconds * 1'000'000, 1'000'000);
  }
  void TearDown() override {
    vt::use_real_clock();
    TempWorkDir::TearDown();
  }
  std::string folder(const Row& r) const { return path(std::string("BASE/") + r.name); }
  std::string today(const Row& r) const { return folder(r) + "/" + kToday; }
  std::string content(const Row& r) const { return vorn::testing::read_file(today(r)); }
  std::string last_line(const Row& r) const {
    const auto l = lines(content(r));
    return l.empty() ? std::string() : l.back();
  }
};

}  // namespace channel_test
