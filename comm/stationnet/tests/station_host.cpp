// A station host: loads stationnet, chdirs into its working folder and runs
// commands read from standard input, one a line, answering one line each.
// It ends by itself after its time limit.
//
//   arg <setting>            VTCP_tratou_argumento -> "<r>"
//   instala | desinstala | reset | para | escalador   -> "<r>"
//   endereco <n>             -> "<r>"
//   dispara <n> <len> [seed]  message of len data bytes (pattern) -> "<id>"
//   dispara_hex <n> <hex>    -> "<id>"
//   verif <libera> <id>      -> "<r>"
//   espera <id> <ms>         polls VNETB_verif until it is not 1 -> "<r>"
//   semaf                    -> "<r>"
//   lemsg                    -> "<len> <sender> <hex of data>"
//   recebe <ms>              polls VNETB_semaf until a message, then as lemsg
//                            ("NADA" on time-out)
//   roda <ms>                keeps calling VNETB_semaf -> "OK"
//   eco <ms>                 sends every message received back to its sender
//                            -> the count echoed
//   meuip | porta | subrede  -> the text or number
//   sai                      ends
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vorn/stationnet.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string hex(const unsigned char* p, int n) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (int i = 0; i < n; ++i) {
    h += d[p[i] >> 4];
    h += d[p[i] & 15];
  }
  return h;
}

std::vector<unsigned char> unhex(const std::string& h) {
  std::vector<unsigned char> v;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    v.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return v;
}

bool elapsed(Clock::time_point start, int ms) {
  return Clock::now() - start >= std::chrono::milliseconds(ms);
}

std::string read_one() {
  static std::vector<unsigned char> buf(VNETB_MAX_DADOS);
  uint16_t sender = 0xFFFF;
  const int n = VNETB_lemsg(0, &sender, buf.data());
  return std::to_string(n) + " " + std::to_string(sender) + " " + hex(buf.data(), n > 0 ? n : 0);
}

// Echoes messages until `ms` pass; a reply the station cannot take yet (its
// session still finishing the last one) is offered again.
int echo(int ms, std::vector<unsigned char>& msg) {
  std::vector<unsigned char> buf(VNETB_MAX_DADOS);
  std::vector<int> ids;
  int echoed = 0, pending = -1;
  uint16_t to = 0;
  const auto t0 = Clock::now();
  while (!elapsed(t0, ms)) {
    if (pending < 0 && VNETB_semaf() == 0) {
      pending = VNETB_lemsg(0, &to, buf.data());
      std::memcpy(msg.data() + VNETB_CABECALHO, buf.data(), static_cast<std::size_t>(pending));
    }
    if (pending >= 0) {
      const int id = VNETB_dispara(to, msg.data(), pending);
      if (id > 0) {
        ids.push_back(id);
        pending = -1;
        ++echoed;
      }
    }
    for (std::size_t i = 0; i < ids.size();) {
      if (VNETB_verif(0, ids[i]) != 1) {
        VNETB_verif(1, ids[i]);
        ids.erase(ids.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
    if (pending < 0 && ids.empty()) {
      VNETB_real_escalador();
      // Ten echoing stations on one machine must not starve each other.
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }
  return echoed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || chdir(argv[1]) != 0) return 2;
  alarm(argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 60);
  std::string line;
  static std::vector<unsigned char> msg(VNETB_CABECALHO + VNETB_MAX_DADOS + 16);
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::string out;
    if (cmd == "arg") {
      std::string a;
      in >> a;
      out = std::to_string(VTCP_tratou_argumento(a.c_str()));
    } else if (cmd == "instala") {
      out = std::to_string(VNETB_instala());
    } else if (cmd == "desinstala") {
      const auto t0 = Clock::now();
      VNETB_desinstala();
      out = std::to_string(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
    } else if (cmd == "reset") {
      out = std::to_string(VNETB_reset());
    } else if (cmd == "para") {
      out = std::to_string(VNETB_para());
    } else if (cmd == "escalador") {
      out = std::to_string(VNETB_real_escalador());
    } else if (cmd == "endereco") {
      int n = 0;
      in >> n;
      out = std::to_string(VNETB_endereco(n));
    } else if (cmd == "dispara") {
      int n = 0, len = 0, seed = 1;
      in >> n >> len >> seed;
      for (int i = 0; i < len && i < VNETB_MAX_DADOS + 2; ++i)
        msg[VNETB_CABECALHO + i] = static_cast<unsigned char>((i * 31 + seed) & 0xFF);
      out = std::to_string(VNETB_dispara(n, msg.data(), len));
    } else if (cmd == "dispara_hex") {
      int n = 0;
      std::string h;
      in >> n >> h;
      const auto v = unhex(h);
      std::memcpy(msg.data() + VNETB_CABECALHO, v.data(), v.size());
      out = std::to_string(VNETB_dispara(n, msg.data(), static_cast<int>(v.size())));
    } else if (cmd == "verif") {
      int l = 0, id = 0;
      in >> l >> id;
      out = std::to_string(VNETB_verif(l, id));
    } else if (cmd == "espera") {
      int id = 0, ms = 0;
      in >> id >> ms;
      const auto t0 = Clock::now();
      int r;
      while ((r = VNETB_verif(0, id)) == 1 && !elapsed(t0, ms))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      out = std::to_string(r);
    } else if (cmd == "semaf") {
      out = std::to_string(VNETB_semaf());
    } else if (cmd == "lemsg") {
      out = read_one();
    } else if (cmd == "recebe") {
      int ms = 0;
      in >> ms;
      const auto t0 = Clock::now();
      bool got = false;
      while (!(got = VNETB_semaf() == 0) && !elapsed(t0, ms))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      out = got ? read_one() : "NADA";
    } else if (cmd == "roda") {
      int ms = 0;
      in >> ms;
      const auto t0 = Clock::now();
      while (!elapsed(t0, ms)) {
        VNETB_real_escalador();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      out = "OK";
    } else if (cmd == "eco") {
      int ms = 0;
      in >> ms;
      out = std::to_string(echo(ms, msg));
    } else if (cmd == "meuip") {
      char t[64] = "x";
      VTCPV_pega_meu_ip(t);
      out = std::string("[") + t + "]";
    } else if (cmd == "porta") {
      out = std::to_string(VTCPV_pega_port_inicial());
    } else if (cmd == "subrede") {
      out = VNETB_aponta_subrede();
    } else if (cmd == "sai") {
      std::cout << "FIM" << std::endl;
      return 0;
    } else {
      out = "?";
    }
    std::cout << out << std::endl;
  }
  return 0;
}
