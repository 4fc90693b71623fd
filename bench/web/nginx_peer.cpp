/*
 * Runs a private nginx for the benchmarks. The constructor writes the served files and the
 * configuration into a temporary folder, starts nginx on a free port and waits until it listens;
 * the destructor undoes this in reverse. A failure on the way leaves ok() false, so callers test
 * that before they use url().
 */
#include "nginx_peer.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

namespace vorn::bench {
namespace {

// nginx keeps a parameter to 4 KiB: a longer reply is a file, served to
// POSTs as well (a static file would answer them 405).
std::string post_location(const std::string& folder, const std::string& path,
                          const std::string& reply) {
  // A 1,024-byte reply is written into the configuration itself, between single quotes, so it must
  // hold no quote and no $ that nginx would expand.
  if (reply.size() < 3000) return "  location " + path + " { return 200 '" + reply + "'; }\n";
  const std::string file = folder + path;
  const std::string mkdir = "mkdir -p '" + file.substr(0, file.rfind('/')) + "'";
  if (std::system(mkdir.c_str()) != 0) return {};
  std::ofstream(file, std::ios::binary) << reply;
  // The error page is the same file, fetched again with GET.
  return "  location = " + path + " { error_page 405 =200 $uri; }\n";
}

}  // namespace

NginxPeer::NginxPeer(const std::string& post_reply, std::size_t big_bytes,
                     const std::string& post_path) {
  char tmpl[] = "/tmp/vorn_nginx_XXXXXX";
  if (!::mkdtemp(tmpl)) return;
  folder_ = tmpl;
  ::chmod(tmpl, 0755);  // nginx's workers read the files as another user
  std::ofstream(folder_ + "/file") << std::string(1024, 'f');
  if (big_bytes) {
    std::ofstream big(folder_ + "/big", std::ios::binary);
    const std::string block(1 << 20, 'b');
    // The last block is cut to what is left: 50 MiB takes exactly 50 blocks, while 1.5 MiB takes
    // one and a half.
    for (std::size_t n = 0; n < big_bytes; n += block.size())
      big.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), big_bytes - n)));
  }
  port_ = vorn::testing::free_port();
  std::ofstream conf(folder_ + "/nginx.conf");
  conf << "worker_processes 1;\npid " << folder_ << "/nginx.pid;\nerror_log " << folder_
       << "/error.log;\nevents { worker_connections 256; }\nhttp {\n access_log off;\n"
       << " client_body_temp_path " << folder_ << "/body;\n client_max_body_size 0;\n"
       << " server {\n  listen 127.0.0.1:" << port_ << ";\n  root " << folder_ << ";\n"
       << post_location(folder_, post_path, post_reply) << " }\n}\n";
  // Closing flushes the text to disk, which must happen before nginx reads it.
  conf.close();
  proc_ = std::make_unique<vorn::testing::PeerProcess>(
      std::vector<std::string>{"/usr/bin/timeout", "600", "/usr/sbin/nginx", "-p", folder_, "-c",
                               folder_ + "/nginx.conf", "-g", "daemon off;"});
  ok_ = vorn::testing::wait_listening(port_, 30000);
}

NginxPeer::~NginxPeer() {
  // nginx has to end before the folder with its files and logs is removed.
  proc_.reset();
  if (!folder_.empty()) {
    const std::string cmd = "rm -rf '" + folder_ + "'";
    if (std::system(cmd.c_str()) != 0) {}
  }
}

std::string NginxPeer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace vorn::bench
