// SFTP against OpenSSH's sshd on 127.0.0.1 (the peer needs root; without
// it the cases are skipped): transfers, the translated commands, listings,
// the synchronisation and the host key check.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/dynstr.h"
#include "vorn/httpclient.h"
#include "vorn/testing/peers.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::read_file;
using vorn::testing::write_file;

// Runs SFTP transfers against a real server that the fixture starts, with the server's folder open
// to the test both through the protocol and through the local file system. Cases prepare or
// inspect the remote side directly with the remote helpers and act through the shared handle or
// through one-call forms. Both read a settings file that family() composes from the running peer's
// port, root, user and password. The peer must therefore be up before settings() is called, and
// the handle is destroyed before the peer.
class Sftp : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    // The skip leaves SetUp before a peer or a handle exists. GoogleTest still calls TearDown,
    // which works because both members are then null.
    if (::geteuid() != 0) GTEST_SKIP() << "the SFTP peer needs root (useradd, chpasswd, sshd)";
    peer_ = std::make_unique<vorn::testing::SftpPeer>(dir());
    ASSERT_TRUE(peer_->ok()) << peer_->error();
    settings("ftp_known_hosts=" + peer_->known_hosts() + "\n");
  }
  void TearDown() override {
    HTTPCLIENTFTPCLI_destroi(h_);
    peer_.reset();
    TempWorkDir::TearDown();
  }
  // An empty password argument stands for the peer's real one, so this helper cannot be used to
  // try an empty password. The first character of the root, its slash, is dropped for ftp_path.
  std::string family(const std::string& extra, const std::string& password = "") {
    return "ftp_endereco=sftp://127.0.0.1:" + std::to_string(peer_->port()) +
           "\nftp_path=" + peer_->root().substr(1) + "\nftp_usuario=" + peer_->user() +
           "\nftp_senha=" + (password.empty() ? peer_->password() : password) + "\n" + extra;
  }
  // Writes SF0100.CFG and opens a new handle on it, since a handle takes its settings when it is
  // created. It returns void because the ASSERT macros need that, and so do the remote helpers.
  void settings(const std::string& extra) {
    ASSERT_TRUE(write_file(path("SF0100.CFG"), family(extra)));
    HTTPCLIENTFTPCLI_destroi(h_);
    // Cleared before the creation, so that TearDown does not destroy the old handle a second time
    // if writing or creating fails.
    h_ = nullptr;
    ASSERT_EQ(HTTPCLIENTFTPCLI_cria(&h_, 10, 0, path("SF").c_str(), ".CFG", 1, 0, 0), 0);
  }
  std::string remote(const std::string& name) { return peer_->root() + "/" + name; }
  void remote_file(const std::string& name, const std::string& text) {
    ASSERT_TRUE(write_file(remote(name), text)) << name;
  }
  void remote_dir(const std::string& name) { ASSERT_EQ(::mkdir(remote(name).c_str(), 0777), 0); }
  bool exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
  }
  std::unique_ptr<vorn::testing::SftpPeer> peer_;
  HTTPCLIENTFTPCLI* h_ = nullptr;
};

TEST_F(Sftp, TransfersCommandsAndListings) {
  // Replaces the handle made in SetUp with one that has ftp_modo_envia=1. With that mode an upload
  // goes to a name ending in .tmp and is renamed at the end, which the check for up.txt.tmp below
  // relies on.
  settings("ftp_known_hosts=" + peer_->known_hosts() + "\nftp_modo_envia=1\n");
  DYNSTR* d = nullptr;
  DYNSTR_cria_inic(&d, "over sftp");
  int64_t size = 0;
  // The local file name is null because the content comes from the string. The size reported back
  // is the 9 bytes of "over sftp".
  ASSERT_EQ(HTTPCLIENTFTPCLI_ftp_put(h_, nullptr, "up.txt", d, &size), 0);
  DYNSTR_destroi(d);
  EXPECT_EQ(size, 9);
  EXPECT_EQ(read_file(remote("up.txt")), "over sftp");
  EXPECT_FALSE(exists(remote("up.txt.tmp")));  // renamed when complete
  ASSERT_EQ(HTTPCLIENTFTPCLI_ftp_get(h_, path("got.txt").c_str(), "up.txt", nullptr, &size), 0);
  EXPECT_EQ(read_file(path("got.txt")), "over sftp");
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_get(h_, path("no.txt").c_str(), "missing.txt", nullptr, &size),
            25);
  // A failed download must not leave an empty or partial local file behind.
  EXPECT_FALSE(exists(path("no.txt")));
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_existe_arquivo(h_, "up.txt"), 0);
  // The name has to match in full: "up" is just the beginning of up.txt, and a mask is not
  // expanded by this call. Both answer 25, the same code as a missing file in a download.
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_existe_arquivo(h_, "up"), 25);
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_existe_arquivo(h_, "*.txt"), 25);

  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_cria_diretorio(h_, "d"), 0);
  EXPECT_TRUE(exists(remote("d")));
  remote_file("d/x.txt", "x");
  // The file is removed first, so the folder is empty by the time it is deleted two lines below.
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_apaga_arquivo(h_, "d/x.txt"), 0);
  EXPECT_FALSE(exists(remote("d/x.txt")));
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_apaga_diretorio(h_, "d"), 0);
  EXPECT_FALSE(exists(remote("d")));

  remote_dir("m");
  for (const char* n : {"a.txt", "b.txt", "c.txt", "d.dat"}) remote_file(std::string("m/") + n, n);
  ASSERT_EQ(::mkdir(path("out").c_str(), 0755), 0);
  // On success this call returns the number of files copied, not 0. Three of the four names match
  // the mask and d.dat is left out. Each file holds its own name, so a mixed-up copy would show in
  // the next check.
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_copia_mascarado(h_, "m", path("out").c_str(), "*.txt"), 3);
  EXPECT_EQ(read_file(path("out/c.txt")), "c.txt");

  remote_dir("t");
  remote_dir("t/a");
  remote_dir("t/a/b");
  remote_dir("t/c");
  remote_file("t/a/b/deep.txt", "xy");
  const std::string dirs = path("dirs.txt"), files = path("files.txt");
  ASSERT_EQ(HTTPCLIENTFTPCLI_ftp_listar_diretorios_remoto(h_, 0, "t", dirs.c_str()), 0);
  const std::string listed = read_file(dirs);
  // Parents come before the folders inside them, one level after the other. The order of /a and /c
  // within a level depends on the server, so both are accepted.
  EXPECT_TRUE(listed == "/a\n/c\n/a/b\n" || listed == "/c\n/a\n/a/b\n") << listed;
  ASSERT_EQ(HTTPCLIENTFTPCLI_ftp_listar_arquivos_remoto(h_, 0, "t", dirs.c_str(), files.c_str()),
            0);
  const std::string list = read_file(files);
  // rfind with position 0 tests for a prefix. The line begins with the size, 2 for "xy", padded
  // with blanks up to the $$ mark; the path after ## is relative to the listed folder.
  EXPECT_EQ(list.rfind("2         $$", 0), 0u) << list;
  EXPECT_NE(list.find("##/a/b/deep.txt\n"), std::string::npos) << list;
}

// Runs the one-call synchronisation twice: the first run builds the local tree, and the second
// must carry a remote deletion over to it.
TEST_F(Sftp, SynchronisationMirrorsTheTree) {
  remote_dir("src");
  remote_dir("src/sub");
  remote_file("src/a.txt", "aaa");
  remote_file("src/sub/b.txt", "bb");
  // Uses the SF0100.CFG written in SetUp but not the shared handle. The test does not create the
  // local folder, so the call has to do it.
  auto sync = [&] {
    return HTTPCLIENTFTPCLI_sincronismo(10, 0, path("SF").c_str(), ".CFG", 1, 0, 0, 0, "src",
                                        path("local").c_str());
  };
  ASSERT_EQ(sync(), 0);
  EXPECT_EQ(read_file(path("local/a.txt")), "aaa");
  EXPECT_EQ(read_file(path("local/sub/b.txt")), "bb");
  // diff prints any difference and the echo runs only when there is none, so the exact text "same"
  // proves equal trees. VSYNC is left out because it exists on the local side alone.
  EXPECT_EQ(vorn::testing::command_output("diff -r -x VSYNC '" + remote("src") + "' '" +
                                          path("local") + "' && echo same"),
            "same\n");
  ASSERT_EQ(::unlink(remote("src/a.txt").c_str()), 0);
  ASSERT_EQ(sync(), 0);
  EXPECT_FALSE(exists(path("local/a.txt")));
  // The copy under VSYNC has to go together with the visible file.
  EXPECT_FALSE(exists(path("local/VSYNC/a.txt")));
}

// Host keys are checked: a known_hosts file without the server's key, one
// with another key, or none at all fail with 28 and transfer nothing.
TEST_F(Sftp, HostKeysAndPasswords) {
  remote_file("k.txt", "key");
  ASSERT_TRUE(write_file(path("empty_hosts"), ""));
  ASSERT_TRUE(write_file(path("other_key"), ""));
  // Builds a known_hosts line with the peer's real host and port but a freshly generated key. The
  // host is then found and the key differs, which is another case than the empty file. The cut
  // keeps the key type and the key and drops the comment.
  ASSERT_EQ(
      vorn::testing::run_command("ssh-keygen -q -t ed25519 -N '' -f '" + path("other_key") +
                                 "_k' && printf '[127.0.0.1]:" + std::to_string(peer_->port()) +
                                 " %s\\n' \"$(cut -d' ' " + "-f1,2 '" + path("other_key") +
                                 "_k.pub')\" > '" + path("other_key") + "'")
          .status,
      0);
  ASSERT_EQ(::mkdir(path("home").c_str(), 0755), 0);
  struct Row {
    std::string extra;
    std::string password;
    int rc;
  };
  // The last row pairs the right host key with a wrong password, so its 20 can come from the login
  // and not from the key check. The row without ftp_known_hosts falls back to the HOME folder.
  const std::vector<Row> rows = {
      {"ftp_known_hosts=" + peer_->known_hosts() + "\n", "", 0},
      {"ftp_known_hosts=" + path("empty_hosts") + "\n", "", 28},
      {"ftp_known_hosts=" + path("other_key") + "\n", "", 28},
      {"", "", 28},  // $HOME/.ssh/known_hosts, HOME an empty folder
      {"ftp_known_hosts=" + peer_->known_hosts() + "\n", "wrong-password", 20},
  };
  const char* home = std::getenv("HOME");
  // Copied at once, because the pointer from getenv may no longer be valid after the setenv that
  // follows.
  const std::string saved = home ? home : "";
  ::setenv("HOME", path("home").c_str(), 1);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.extra + row.password);
    ::unlink(path("k.txt").c_str());
    // The file is rewritten for each row and the one-call form reads it afresh, so no handle or
    // setting is carried from row to row.
    ASSERT_TRUE(write_file(path("HK0100.CFG"), family(row.extra, row.password)));
    EXPECT_EQ(HTTPCLIENTFTPCLI_get(10, 0, path("HK").c_str(), ".CFG", 1, 0, 0,
                                   path("k.txt").c_str(), "k.txt", nullptr, nullptr),
              row.rc);
    // The local file was removed before the call, so its presence reflects this row alone. It must
    // exist exactly when the row expects 0.
    EXPECT_EQ(exists(path("k.txt")), row.rc == 0);
  }
  if (home) ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace
