// The static-file server under wrk (3 connections: the default limit of 4
// includes the listener) on 4 KiB and 1 MiB files, beside
// python3 -m http.server and nginx-light serving the same folder on
// 127.0.0.1, measured in the same run; and the system calls per request of
// our server (strace -c), which show the cost of its 512-byte blocks.
//
//   vsrvhttp_bench [seconds per run, default 5]
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"
#include "vorn/wslink.h"

namespace {

namespace vt = vorn::testing;

// Returns the rest of the line after the key without leading spaces: "Requests/sec:  1234.56"
// gives "1234.56". A missing key gives "?", which is what the table shows when wrk fails. On a
// last line without a newline, substr stops at the end of the text.
std::string field(const std::string& text, const std::string& key) {
  const auto at = text.find(key);
  if (at == std::string::npos) return "?";
  const auto end = text.find('\n', at);
  std::string v = text.substr(at + key.size(), end - at - key.size());
  while (!v.empty() && v.front() == ' ') v.erase(v.begin());
  return v;
}

// Body of the server process. Changing into the folder first puts the configuration file there and
// makes "." the folder to serve. Once the server exists the loop never returns; the parent ends
// the process with a signal.
int serve(const std::string& folder, int port) {
  if (::chdir(folder.c_str()) != 0) return 1;
  std::ofstream("VSRVHTTP.CFG") << "PORT=" << port << "\nNIVEL_LOG=0\nTIMEOUT=100\n";
  ::setenv("VORNPLAT_LISTEN_ADDRESS", "127.0.0.1", 1);
  VSRVHTTP* srv = VSRVHTTP_cria_servidor(".");
  if (!srv) return 1;
  for (;;) VSRVHTTP_escala(srv);
}

}  // namespace

int main(int argc, char** argv) {
  // The branch taken by the copy of this program that main starts below.
  if (argc == 4 && std::string(argv[1]) == "--serve") return serve(argv[2], std::atoi(argv[3]));
  const std::string seconds = argc > 1 ? argv[1] : "5";
  char tmpl[] = "/tmp/vorn_vsrvhttp_XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string folder = tmpl;
  ::chmod(tmpl, 0755);
  std::ofstream(folder + "/f4k", std::ios::binary) << std::string(4096, 'q');
  std::ofstream(folder + "/f1m", std::ios::binary) << std::string(1 << 20, 'm');

  // The port is chosen before the fork, so the parent knows it and can hand it to the child as an
  // argument.
  const int ours = vt::free_port();
  // The child replaces itself with a fresh run of this binary and keeps its pid, which strace and
  // the final kill use. If execl fails, _exit ends the child without running the exit handlers or
  // flushing the buffers it shares in copy with the parent, and the wait below then times out.
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/proc/self/exe", argv[0], "--serve", folder.c_str(), std::to_string(ours).c_str(),
            static_cast<char*>(nullptr));
    _exit(127);
  }
  const int py = vt::free_port();
  // Its tracebacks for connections wrk drops at the end of a run are silenced.
  vt::PeerProcess python({"/bin/sh", "-c",
                          "exec /usr/bin/timeout 900 /usr/bin/python3 -m http.server --bind "
                          "127.0.0.1 --directory '" +
                              folder + "' " + std::to_string(py) + " 2>/dev/null"});
  const int ng = vt::free_port();
  std::ofstream(folder + "/nginx.conf")
      << "worker_processes 1;\npid " << folder << "/nginx.pid;\nerror_log " << folder
      << "/error.log;\nevents { worker_connections 256; }\nhttp {\n access_log off;\n"
      << " server {\n  listen 127.0.0.1:" << ng << ";\n  root " << folder << ";\n }\n}\n";
  // With the daemon mode off nginx stays in the foreground under timeout, which ends it after 900
  // s at the latest.
  vt::PeerProcess nginx({"/usr/bin/timeout", "900", "/usr/sbin/nginx", "-p", folder, "-c",
                         folder + "/nginx.conf", "-g", "daemon off;"});
  if (!vt::wait_listening(ours, 30000) || !vt::wait_listening(py, 30000) ||
      !vt::wait_listening(ng, 30000)) {
    std::fprintf(stderr, "a server did not start\n");
    return 1;
  }
  struct Server {
    const char* name;
    int port;
  };
  const Server servers[] = {{"vsrvhttp", ours}, {"python http.server", py}, {"nginx-light", ng}};
  std::printf("%-20s %-5s %12s %12s\n", "server", "file", "requests/s", "transfer/s");
  // The servers take turns on one file before the next, so the rows to be compared are measured
  // close together.
  for (const char* file : {"f4k", "f1m"}) {
    for (const auto& s : servers) {
      const std::string out =
          vt::command_output("wrk -t1 -c3 -d" + seconds +
                             "s http://127.0.0.1:" + std::to_string(s.port) + "/" + file + " 2>&1");
      std::printf("%-20s %-5s %12s %12s\n", s.name, file, field(out, "Requests/sec:").c_str(),
                  field(out, "Transfer/sec:").c_str());
    }
  }
  // System calls per request of our server, 50 requests of each file.
  for (const char* file : {"f4k", "f1m"}) {
    // A trace per file, so that the small and the large file get separate call counts.
    const std::string trace = folder + "/strace_" + file + ".txt";
    vt::PeerProcess st({"/usr/bin/strace", "-c", "-o", trace, "-p", std::to_string(child)});
    ::usleep(500000);
    std::string urls;
    // Each URL needs its own -o. All 50 go to one curl process, which fetches them one after
    // another.
    for (int i = 0; i < 50; ++i)
      urls += " -o /dev/null http://127.0.0.1:" + std::to_string(ours) + "/" + file;
    vt::command_output("curl -s" + urls);
    ::kill(st.pid(), SIGINT);
    // strace writes its table when the interrupt ends it, so the file is complete only after the
    // process has gone.
    st.wait_exit(5000);
    const std::string text = vt::read_file(trace);
    // The sum is the last line of the table, hence the search from the end. From there the text is
    // cut back to the start of that line and split at spaces.
    const auto at = text.rfind("total");
    long calls = 0;
    if (at != std::string::npos) {
      // "100.00  seconds  usecs/call  calls  errors  total": the calls column.
      std::vector<std::string> words;
      std::string w;
      for (char c : text.substr(text.rfind('\n', at) + 1)) {
        if (c == ' ' || c == '\n') {
          if (!w.empty()) words.push_back(w);
          w.clear();
        } else {
          w += c;
        }
      }
      // For "100.00 0.001234 2 617 12 total" the fourth word is 617, which prints as 12.3 calls
      // per request. An empty errors column does not move it, because it comes later. Without a
      // usable table the count stays 0.
      if (words.size() >= 4) calls = std::atol(words[3].c_str());
    }
    std::printf("vsrvhttp %s: %.1f system calls per request (strace -c over 50)\n", file,
                calls / 50.0);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The servers are stopped before the folder they serve from is deleted.
  python.stop();
  nginx.stop();
  vt::command_output("rm -rf '" + folder + "'");
  return 0;
}
