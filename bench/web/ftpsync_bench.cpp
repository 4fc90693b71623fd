// The folder synchronisation on pyftpdlib: a tree of 1,000 files in 50
// folders, the first sync and the no-change second sync timed with
// hyperfine beside lftp's "mirror --only-newer" of the same tree.
//
//   ftpsync_bench                        sets up the server and runs hyperfine
//   ftpsync_bench --sync PREFIX LOCAL    one HTTPCLIENTFTPCLI_sincronismo
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorn/httpclient.h"
#include "vorn/testing/peers.hpp"
#include "vorn/testing/support.hpp"

int main(int argc, char** argv) {
  // With --sync the program is the worker that hyperfine times: one synchronisation, with its
  // result turned into an exit code that hyperfine can test.
  if (argc == 4 && std::strcmp(argv[1], "--sync") == 0) {
    const int rc =
        HTTPCLIENTFTPCLI_sincronismo(30, 0, argv[2], ".CFG", 1, 0, 0, 0, "tree", argv[3]);
    return rc == 0 ? 0 : 1;
  }
  char tmpl[] = "/tmp/vorn_ftpsync_XXXXXX";
  if (!::mkdtemp(tmpl)) return 2;
  const std::string dir = tmpl;
  vorn::testing::FtpPeer peer(dir, 1800);
  if (!peer.ok()) {
    std::fprintf(stderr, "the FTP peer did not start\n");
    return 2;
  }
  const std::string tree = peer.root() + "/tree";
  ::mkdir(tree.c_str(), 0755);
  for (int d = 0; d < 50; ++d) {
    const std::string folder = tree + "/d" + std::to_string(d);
    ::mkdir(folder.c_str(), 0755);
    // The size 512 + d * 20 + f gives each file a length of its own, from 512 bytes for d0/f0 to
    // 1511 for d49/f19.
    for (int f = 0; f < 20; ++f)
      vorn::testing::write_file(folder + "/f" + std::to_string(f) + ".txt",
                                std::string(512 + d * 20 + f, 'x'));
  }
  vorn::testing::write_file(dir + "/FS0100.CFG", "ftp_endereco=" + peer.url() +
                                                     "\nftp_usuario=" + peer.user() +
                                                     "\nftp_senha=" + peer.password() + "\n");
  // The pid is written out because readlink runs in another process, where /proc/self would name
  // readlink itself.
  const std::string self =
      vorn::testing::command_output("readlink -f /proc/" + std::to_string(::getpid()) + "/exe");
  // The newline that ends readlink's output would otherwise split the shell command built below.
  const std::string me = self.substr(0, self.find('\n'));
  const std::string ours = "cd " + dir + " && " + me + " --sync " + dir + "/FS " + dir + "/ours";
  const std::string lftp = "lftp -u " + peer.user() + "," + peer.password() +
                           " -e 'mirror --only-newer /tree " + dir + "/theirs; quit' " + peer.url();
  // The prepare step removes both local trees before each run of either command, so only lftp's
  // tree is left when the first hyperfine ends. The one warm-up run of the second hyperfine builds
  // ours again, and its ten timed runs then find a complete tree. The && skips the second part
  // when the first fails.
  const std::string cmd =
      "hyperfine --style basic --runs 5 "
      "--prepare 'rm -rf " +
      dir + "/ours " + dir + "/theirs' -n 'vorn first sync' \"" + ours +
      "\" -n 'lftp first mirror' \"" + lftp +
      "\" && hyperfine --style basic --runs 10 "
      "--warmup 1 -n 'vorn second sync' \"" +
      ours + "\" -n 'lftp second mirror' \"" + lftp + "\"";
  const int rc = std::system(cmd.c_str());
  vorn::testing::run_command("rm -rf " + dir);
  return rc == 0 ? 0 : 1;
}
