// nginx-light for the web benchmarks: started in a folder of its own on
// 127.0.0.1 and a free port (daemon off), ended by pid when the object goes.
#pragma once

#include <memory>
#include <string>

#include "vorn/testing/tcp.hpp"

namespace vorn::bench {

class NginxPeer {
 public:
  // Serves GET /file (a 1 KiB file), GET /big (big_bytes bytes, when not 0)
  // and answers any request to `post_path` with `post_reply` (of any size).
  NginxPeer(const std::string& post_reply, std::size_t big_bytes = 0,
            const std::string& post_path = "/post");
  ~NginxPeer();
  bool ok() const { return ok_; }
  std::string url(const std::string& path) const;

 private:
  std::string folder_;
  int port_ = 0;
  bool ok_ = false;
  std::unique_ptr<vorn::testing::PeerProcess> proc_;
};

}  // namespace vorn::bench
