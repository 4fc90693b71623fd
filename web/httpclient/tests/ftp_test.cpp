// FTP transfers against pyftpdlib on 127.0.0.1: names, get and put, the
// send mode, existence, folders, masked copies, listings, the folder
// synchronisation (beside lftp's mirror) and the codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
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

class Ftp : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    peer_ = std::make_unique<vorn::testing::FtpPeer>(dir());
    ASSERT_TRUE(peer_->ok()) << "the FTP peer did not start";
    ASSERT_EQ(::mkdir(remote("base").c_str(), 0755), 0);
    settings("ftp_path=base\n");
  }
  void TearDown() override {
    HTTPCLIENTFTPCLI_destroi(h_);
    peer_.reset();
    TempWorkDir::TearDown();
  }
  // The family FTP0100.CFG with the peer's address and account, and a
  // handle on it.
  void settings(const std::string& extra, bool with_address = true) {
    ASSERT_TRUE(write_file(path("FTP0100.CFG"),
                           (with_address ? "ftp_endereco=" + peer_->url() + "\n" : "") +
                               "ftp_usuario=" + peer_->user() + "\nftp_senha=" + peer_->password() +
                               "\n" + extra));
    HTTPCLIENTFTPCLI_destroi(h_);
    h_ = nullptr;
    ASSERT_EQ(HTTPCLIENTFTPCLI_cria(&h_, 10, 0, prefix().c_str(), ".CFG", 1, 0, 0), 0);
  }
  std::string prefix() { return path("FTP"); }
  std::string remote(const std::string& name) { return peer_->root() + "/" + name; }
  void remote_file(const std::string& name, const std::string& text) {
    ASSERT_TRUE(write_file(remote(name), text)) << name;
  }
  void remote_dir(const std::string& name) { ASSERT_EQ(::mkdir(remote(name).c_str(), 0755), 0); }
  std::string get_string(const char* name, int* rc, int64_t* size = nullptr) {
    DYNSTR* d = nullptr;
    DYNSTR_cria(&d);
    *rc = HTTPCLIENTFTPCLI_ftp_get(h_, nullptr, name, d, size);
    std::string out = DYNSTR_vs_str(d);
    DYNSTR_destroi(d);
    return out;
  }
  int put_string(const char* name, const std::string& text, int64_t* size = nullptr) {
    DYNSTR* d = nullptr;
    DYNSTR_cria_inic(&d, text.c_str());
    const int rc = HTTPCLIENTFTPCLI_ftp_put(h_, nullptr, name, d, size);
    DYNSTR_destroi(d);
    return rc;
  }
  bool exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
  }
  std::unique_ptr<vorn::testing::FtpPeer> peer_;
  HTTPCLIENTFTPCLI* h_ = nullptr;
};

TEST_F(Ftp, NamesAreSplitAsTheClientWritesThem) {
  remote_dir("base/a");
  remote_dir("base/a/b");
  remote_file("base/a/b/c.txt", "abc");
  remote_file("base/c.txt", "top");
  int rc = 0;
  EXPECT_EQ(get_string("a\\b\\c.txt", &rc), "abc");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(get_string("a/b/c.txt", &rc), "abc");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(get_string("\\c.txt", &rc), "top");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(get_string("/a/b/c.txt", &rc), "abc");
  // A full server URL as the remote name, the working URL aside.
  const std::string full = peer_->url() + "/base/a/b/c.txt";
  EXPECT_EQ(get_string(full.c_str(), &rc), "abc");
  EXPECT_EQ(rc, 0);
  // Names are percent-encoded per segment.
  remote_file("base/a b#1?%.txt", "odd");
  EXPECT_EQ(get_string("a b#1?%.txt", &rc), "odd");
  EXPECT_EQ(rc, 0);
}

TEST_F(Ftp, GetAndPutWithFilesStringsAndSendModes) {
  remote_file("base/in.txt", "hello ftp");
  int64_t size = -1;
  ASSERT_EQ(HTTPCLIENTFTPCLI_ftp_get(h_, path("got.txt").c_str(), "in.txt", nullptr, &size), 0);
  EXPECT_EQ(read_file(path("got.txt")), "hello ftp");
  EXPECT_EQ(size, 9);
  // A failed get leaves no local file.
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_get(h_, path("none.txt").c_str(), "missing.txt", nullptr, &size),
            25);
  EXPECT_FALSE(exists(path("none.txt")));
  // Into a missing local folder: 15.
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_get(h_, path("no/such/x.txt").c_str(), "in.txt", nullptr, &size),
            15);

  // Send mode 0: straight to the name; from a file, the size variable.
  ASSERT_TRUE(write_file(path("up.txt"), "uploaded!"));
  peer_->clear_commands();
  size = -1;
  ASSERT_EQ(HTTPCLIENTFTPCLI_ftp_put(h_, path("up.txt").c_str(), "x.txt", nullptr, &size), 0);
  EXPECT_EQ(size, 9);
  EXPECT_EQ(read_file(remote("base/x.txt")), "uploaded!");
  std::string log = peer_->commands();
  EXPECT_NE(log.find("STOR x.txt\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("RNFR"), std::string::npos) << log;

  // Send mode 1: a ".tmp" name renamed when complete; from a string.
  settings("ftp_path=base\nftp_modo_envia=1\n");
  peer_->clear_commands();
  ASSERT_EQ(put_string("y.txt", "from a string", &size), 0);
  EXPECT_EQ(size, 13);
  EXPECT_EQ(read_file(remote("base/y.txt")), "from a string");
  EXPECT_FALSE(exists(remote("base/y.txt.tmp")));
  log = peer_->commands();
  const auto stor = log.find("STOR y.txt.tmp\n"), rnfr = log.find("RNFR y.txt.tmp\n"),
             rnto = log.find("RNTO y.txt\n");
  ASSERT_NE(stor, std::string::npos) << log;
  ASSERT_NE(rnfr, std::string::npos) << log;
  ASSERT_NE(rnto, std::string::npos) << log;
  EXPECT_LT(stor, rnfr);
  EXPECT_LT(rnfr, rnto);
  // A name with a line break would go into a command: refused, unsent.
  EXPECT_EQ(put_string("z\r\nDELE y.txt", "x"), 14);
  EXPECT_TRUE(exists(remote("base/y.txt")));
}

TEST_F(Ftp, ExistenceComparesWholeNames) {
  remote_file("base/report.txt", "r");
  remote_file("base/star*.txt", "s");
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_existe_arquivo(h_, "report.txt"), 0);
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_existe_arquivo(h_, "report"), 25);  // a prefix is no match
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_existe_arquivo(h_, "missing.txt"), 25);
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_existe_arquivo(h_, "star*.txt"), 0);
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_existe_arquivo(h_, "*.txt"), 25);  // not a pattern
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_existe_arquivo(h_, nullptr), 14);
}

TEST_F(Ftp, FoldersAndDeletion) {
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_cria_diretorio(h_, "novo"), 0);
  EXPECT_TRUE(exists(remote("base/novo")));
  remote_file("base/novo/f.txt", "f");
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_apaga_arquivo(h_, "novo/f.txt"), 0);
  EXPECT_FALSE(exists(remote("base/novo/f.txt")));
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_apaga_diretorio(h_, "novo"), 0);
  EXPECT_FALSE(exists(remote("base/novo")));
  // Without a working URL the name holds the server URL.
  settings("", false);
  const std::string dir = peer_->url() + "/base/outro";
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_cria_diretorio(h_, dir.c_str()), 0);
  EXPECT_TRUE(exists(remote("base/outro")));
  remote_file("base/outro/g.txt", "g");
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_apaga_arquivo(h_, (dir + "/g.txt").c_str()), 0);
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_apaga_diretorio(h_, dir.c_str()), 0);
  EXPECT_FALSE(exists(remote("base/outro")));
  // Where the split needs a "/": 18 for folders, 19 for files and uploads.
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_cria_diretorio(h_, "semurl"), 18);
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_apaga_diretorio(h_, "semurl"), 18);
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_apaga_arquivo(h_, "semurl"), 19);
  EXPECT_EQ(put_string("semurl", "x"), 19);
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_cria_diretorio(h_, nullptr), 14);
}

TEST_F(Ftp, MaskedCopyCountsFailsNegativeAndStaysInTheFolder) {
  remote_dir("base/m");
  for (const char* n : {"a.txt", "b.txt", "c.txt", "d.dat"})
    remote_file(std::string("base/m/") + n, n);
  remote_dir("base/m/sub.txt");
  ASSERT_EQ(::mkdir(path("out").c_str(), 0755), 0);
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_copia_mascarado(h_, "m", path("out").c_str(), "*.txt"), 3);
  EXPECT_EQ(read_file(path("out/b.txt")), "b.txt");
  EXPECT_FALSE(exists(path("out/d.dat")));
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_copia_mascarado(h_, "m", path("out").c_str(), "*.zip"), 0);
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_copia_mascarado(h_, "m", path("out").c_str(), nullptr), -14);
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_copia_mascarado(nullptr, "m", path("out").c_str(), "*"), -17);
  // Crafted names from the server are skipped: nothing outside "out2".
  remote_dir("base/hostile");
  remote_file("base/hostile/ok.txt", "ok");
  ASSERT_EQ(::mkdir(path("out2").c_str(), 0755), 0);
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_copia_mascarado(h_, "hostile", path("out2").c_str(), "*"), 1);
  EXPECT_EQ(vorn::testing::command_output("cd '" + dir() + "' && find out2 -type f | sort"),
            "out2/ok.txt\n");
  EXPECT_FALSE(exists(path("evil.txt")));
  // An unreachable server: the negated code, through the one-call form too.
  const int dead = vorn::testing::free_port();
  ASSERT_TRUE(write_file(path("DEAD0100.CFG"),
                         "ftp_endereco=ftp://127.0.0.1:" + std::to_string(dead) + "\n"));
  EXPECT_EQ(HTTPCLIENTFTPCLI_copia_mascarado(5, 0, path("DEAD").c_str(), ".CFG", 1, 0, 0, "m",
                                             path("out").c_str(), "*.txt"),
            -27);
}

TEST_F(Ftp, ListingsOfFoldersAndFiles) {
  remote_dir("base/a");
  remote_dir("base/a/b");
  remote_dir("base/c");
  remote_file("base/top.txt", "12345");
  remote_file("base/a/b/deep.txt", "xy");
  const std::string dirs = path("dirs.txt"), files = path("files.txt");
  ASSERT_EQ(HTTPCLIENTFTPCLI_ftp_listar_diretorios_remoto(h_, 0, "", dirs.c_str()), 0);
  EXPECT_EQ(read_file(dirs), "/a\n/c\n/a/b\n");
  EXPECT_FALSE(exists(dirs + ".tmp"));
  ASSERT_EQ(HTTPCLIENTFTPCLI_ftp_listar_arquivos_remoto(h_, 0, "", dirs.c_str(), files.c_str()), 0);
  const std::string list = read_file(files);
  // "%-10lu$$<time>##<folder>/<name>", the time as the server shows it.
  const std::string listing = vorn::testing::command_output(
      "curl -s --list-only -u " + peer_->user() + ":" + peer_->password() + " '" + peer_->url() +
      "/base/' >/dev/null; curl -s -u " + peer_->user() + ":" + peer_->password() + " '" +
      peer_->url() + "/base/'");
  const std::size_t at = listing.find("top.txt");
  ASSERT_NE(at, std::string::npos) << listing;
  const std::size_t line = listing.rfind('\n', at) + 1;
  // The three time columns before the name.
  std::string cols = listing.substr(line, at - line);
  while (!cols.empty() && cols.back() == ' ') cols.pop_back();
  std::vector<std::size_t> starts;
  for (std::size_t i = 1; i < cols.size(); ++i)
    if (cols[i] != ' ' && cols[i - 1] == ' ') starts.push_back(i);
  ASSERT_GE(starts.size(), 3u);
  const std::string time = cols.substr(starts[starts.size() - 3]);
  EXPECT_EQ(list, "5         $$" + time + "##/top.txt\n2         $$" +
                      list.substr(list.find("2         $$") + 12,
                                  list.find("##/a/b") - list.find("2         $$") - 12) +
                      "##/a/b/deep.txt\n")
      << list;
  // A folder whose LIST fails: 1, and no partial list is left.
  remote_dir("base/a/broken");
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_listar_diretorios_remoto(h_, 0, "", dirs.c_str()), 1);
  EXPECT_FALSE(exists(dirs));
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_listar_diretorios_remoto(h_, 0, nullptr, dirs.c_str()), 14);
  // Crafted directory names are left out.
  ::rmdir(remote("base/a/broken").c_str());
  remote_dir("base/hostile");
  ASSERT_EQ(HTTPCLIENTFTPCLI_ftp_listar_diretorios_remoto(h_, 0, "", dirs.c_str()), 0);
  EXPECT_EQ(read_file(dirs), "/a\n/c\n/hostile\n/a/b\n");
  ASSERT_EQ(HTTPCLIENTFTPCLI_ftp_listar_arquivos_remoto(h_, 0, "", dirs.c_str(), files.c_str()), 0);
  EXPECT_EQ(read_file(files).find("evil"), std::string::npos);
  EXPECT_EQ(read_file(files).find("LLLL"), std::string::npos);
}

// The LIST commands the server received.
int lists(const vorn::testing::FtpPeer& peer) {
  const std::string log = peer.commands();
  int n = 0;
  for (std::size_t at = log.find("LIST"); at != std::string::npos; at = log.find("LIST", at + 1))
    ++n;
  return n;
}

TEST_F(Ftp, TheFolderWalkTakesEachFolderOnceWithinItsBounds) {
  // A folder listed twice counts once, and so do its folders.
  remote_dir("base/twice");
  remote_dir("base/twice/x");
  remote_dir("base/twice/x/y");
  remote_dir("base/twice/z");
  const std::string dirs = path("dirs.txt");
  peer_->clear_commands();
  ASSERT_EQ(HTTPCLIENTFTPCLI_ftp_listar_diretorios_remoto(h_, 0, "", dirs.c_str()), 0);
  EXPECT_EQ(read_file(dirs), "/twice\n/twice/x\n/twice/z\n/twice/x/y\n");
  EXPECT_EQ(lists(*peer_), 5) << peer_->commands();

  // The depth is a setting: /twice/x/y is a third level.
  settings("ftp_path=base\nftp_max_profundidade=2\n");
  ASSERT_TRUE(write_file(dirs, "kept\n"));
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_listar_diretorios_remoto(h_, 0, "", dirs.c_str()), 1);
  EXPECT_EQ(read_file(dirs), "kept\n");  // nothing local is touched
  EXPECT_FALSE(exists(dirs + ".tmp"));

  // 64 levels by default: a chain of 65 folders answers as a failed listing.
  settings("ftp_path=base\n");
  ::rename(remote("base/twice").c_str(), remote("twice").c_str());
  std::string chain = "base";
  for (int level = 1; level <= 65; ++level) {
    chain += "/d";
    remote_dir(chain);
  }
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_listar_diretorios_remoto(h_, 0, "", dirs.c_str()), 1);
  EXPECT_EQ(read_file(dirs), "kept\n");
  ::rmdir(remote(chain).c_str());
  ASSERT_EQ(HTTPCLIENTFTPCLI_ftp_listar_diretorios_remoto(h_, 0, "", dirs.c_str()), 0);
  const std::string listed = read_file(dirs);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 64);
}

TEST_F(Ftp, AFolderTreeWithoutEndStopsAtItsBounds) {
  // Two links to the folder itself, shown as folders: 2^depth folders.
  remote_dir("base/linked");
  ASSERT_EQ(::symlink(".", remote("base/linked/a").c_str()), 0);
  ASSERT_EQ(::symlink(".", remote("base/linked/b").c_str()), 0);
  const std::string dirs = path("dirs.txt");
  struct Case {
    const char* bounds;
    int most_lists;
  };
  const Case cases[] = {
      {"ftp_max_listagens=20\n", 20},
      {"ftp_max_profundidade=4\n", 1 + 2 + 4 + 8 + 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bounds);
    settings(std::string("ftp_path=base\n") + c.bounds);
    ASSERT_TRUE(write_file(dirs, "kept\n"));
    peer_->clear_commands();
    EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_listar_diretorios_remoto(h_, 0, "", dirs.c_str()), 1);
    EXPECT_LE(lists(*peer_), c.most_lists) << peer_->commands();
    EXPECT_EQ(read_file(dirs), "kept\n");
    EXPECT_FALSE(exists(dirs + ".tmp"));
  }
}

class FtpSync : public Ftp {
 protected:
  int sync() {
    return HTTPCLIENTFTPCLI_sincronismo(10, 0, prefix().c_str(), ".CFG", 1, 0, 0, 0, "src",
                                        path("local").c_str());
  }
  int retrs() {
    const std::string log = peer_->commands();
    int n = 0;
    for (std::size_t at = log.find("RETR "); at != std::string::npos;
         at = log.find("RETR ", at + 1))
      ++n;
    return n;
  }
};

TEST_F(FtpSync, MirrorsChangesAndDeletions) {
  remote_dir("base/src");
  remote_dir("base/src/sub");
  remote_dir("base/src/sub/deeper");
  remote_file("base/src/a.txt", "aaa");
  remote_file("base/src/sub/b.txt", "bb");
  remote_file("base/src/sub/deeper/c.txt", "c");
  ASSERT_EQ(sync(), 0);
  EXPECT_EQ(read_file(path("local/a.txt")), "aaa");
  EXPECT_EQ(read_file(path("local/sub/deeper/c.txt")), "c");
  EXPECT_TRUE(exists(path("local/VSYNC/sub/b.txt")));
  for (const char* work : {".dir_remoto", ".arq_remoto", ".arq_local"})
    EXPECT_FALSE(exists(path(work))) << work;
  // The same tree as lftp's mirror, VSYNC aside.
  const std::string mirror = vorn::testing::command_output(
      "cd '" + dir() + "' && lftp -u " + peer_->user() + "," + peer_->password() + " -e 'mirror " +
      "/base/src mirror; quit' " + peer_->url() +
      " >/dev/null 2>&1; diff -r -x VSYNC mirror local " + "&& echo same");
  EXPECT_EQ(mirror, "same\n");

  // Nothing changed: no download.
  peer_->clear_commands();
  ASSERT_EQ(sync(), 0);
  EXPECT_EQ(retrs(), 0) << peer_->commands();

  // Same size, another time: downloaded again.
  remote_file("base/src/a.txt", "AAA");
  struct utimbuf t {
    946684800, 946684800
  };  // 2000-01-01
  ASSERT_EQ(::utime(remote("base/src/a.txt").c_str(), &t), 0);
  peer_->clear_commands();
  ASSERT_EQ(sync(), 0);
  EXPECT_EQ(retrs(), 1) << peer_->commands();
  EXPECT_EQ(read_file(path("local/a.txt")), "AAA");

  // A remote file that went: the local file and its state go.
  ASSERT_EQ(::unlink(remote("base/src/sub/b.txt").c_str()), 0);
  ASSERT_EQ(sync(), 0);
  EXPECT_FALSE(exists(path("local/sub/b.txt")));
  EXPECT_FALSE(exists(path("local/VSYNC/sub/b.txt")));
  EXPECT_TRUE(exists(path("local/a.txt")));
}

TEST_F(FtpSync, ALocalFileIsComparedByItsWholeName) {
  remote_dir("base/src");
  remote_dir("base/src/sub");
  remote_file("base/src/sub/a.txt", "deep");
  ASSERT_EQ(::mkdir(path("local").c_str(), 0755), 0);
  ASSERT_TRUE(write_file(path("local/a.txt"), "top"));
  ASSERT_EQ(sync(), 0);
  EXPECT_FALSE(exists(path("local/a.txt")));  // "/sub/a.txt" does not keep "/a.txt"
  EXPECT_EQ(read_file(path("local/sub/a.txt")), "deep");
}

TEST_F(FtpSync, AFailedListingDeletesNothing) {
  remote_dir("base/src");
  remote_file("base/src/a.txt", "aaa");
  ASSERT_EQ(sync(), 0);
  ASSERT_TRUE(write_file(path("local/mine.txt"), "local only"));
  remote_dir("base/src/broken");
  EXPECT_EQ(sync(), 1);
  EXPECT_EQ(read_file(path("local/mine.txt")), "local only");
  EXPECT_EQ(read_file(path("local/a.txt")), "aaa");
  for (const char* work : {".dir_remoto", ".arq_remoto", ".arq_local"})
    EXPECT_FALSE(exists(path(work))) << work;
}

TEST_F(FtpSync, AWalkCutAtItsBoundsTouchesNothingLocal) {
  remote_dir("base/src");
  remote_file("base/src/a.txt", "aaa");
  ASSERT_EQ(sync(), 0);
  ASSERT_TRUE(write_file(path("local/mine.txt"), "local only"));
  remote_dir("base/src/linked");
  ASSERT_EQ(::symlink(".", remote("base/src/linked/a").c_str()), 0);
  ASSERT_EQ(::symlink(".", remote("base/src/linked/b").c_str()), 0);
  settings("ftp_path=base\nftp_max_listagens=10\n");
  EXPECT_EQ(sync(), 1);
  EXPECT_EQ(read_file(path("local/mine.txt")), "local only");
  EXPECT_EQ(read_file(path("local/a.txt")), "aaa");
  EXPECT_FALSE(exists(path("local/linked")));
  for (const char* work : {".dir_remoto", ".arq_remoto", ".arq_local"})
    EXPECT_FALSE(exists(path(work))) << work;
}

TEST_F(Ftp, CodesAndOneCallForms) {
  // 17 null handle, 14 missing names, 30 a missing remote folder.
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_get(nullptr, nullptr, "x", nullptr, nullptr), 17);
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_put(nullptr, nullptr, "x", nullptr, nullptr), 17);
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_existe_arquivo(nullptr, "x"), 17);
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_get(h_, path("l").c_str(), nullptr, nullptr, nullptr), 14);
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_put(h_, nullptr, "x", nullptr, nullptr), 14);
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_put(h_, path("no-such-file").c_str(), "x", nullptr, nullptr), 16);
  int rc = 0;
  get_string("nofolder/x.txt", &rc);
  EXPECT_EQ(rc, 30);
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_existe_arquivo(h_, "nofolder/x.txt"), 30);
  // A wrong password: 20.
  ASSERT_TRUE(write_file(path("BAD0100.CFG"), "ftp_endereco=" + peer_->url() +
                                                  "\nftp_path=base\nftp_usuario=" + peer_->user() +
                                                  "\nftp_senha=wrong\n"));
  EXPECT_EQ(HTTPCLIENTFTPCLI_existe_arquivo(5, 0, path("BAD").c_str(), ".CFG", 1, 0, 0, "x"), 20);

  // The one-call forms take their arguments in order.
  remote_file("base/one.txt", "one call");
  const std::string p = prefix();
  const char* pc = p.c_str();
  EXPECT_EQ(HTTPCLIENTFTPCLI_existe_arquivo(10, 0, pc, ".CFG", 1, 0, 0, "one.txt"), 0);
  int64_t size = -1;
  EXPECT_EQ(HTTPCLIENTFTPCLI_get(10, 0, pc, ".CFG", 1, 0, 0, path("one.txt").c_str(), "one.txt",
                                 nullptr, &size),
            0);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(HTTPCLIENTFTPCLI_put(10, 0, pc, ".CFG", 1, 0, 0, path("one.txt").c_str(), "two.txt",
                                 nullptr, &size),
            0);
  EXPECT_EQ(read_file(remote("base/two.txt")), "one call");
  EXPECT_EQ(HTTPCLIENTFTPCLI_cria_diretorio(10, 0, pc, ".CFG", 1, 0, 0, "d1"), 0);
  EXPECT_TRUE(exists(remote("base/d1")));
  EXPECT_EQ(HTTPCLIENTFTPCLI_apaga_diretorio(10, 0, pc, ".CFG", 1, 0, 0, "d1"), 0);
  EXPECT_FALSE(exists(remote("base/d1")));
  EXPECT_EQ(HTTPCLIENTFTPCLI_apaga_arquivo(10, 0, pc, ".CFG", 1, 0, 0, "two.txt"), 0);
  EXPECT_FALSE(exists(remote("base/two.txt")));
  ASSERT_EQ(::mkdir(path("mc").c_str(), 0755), 0);
  EXPECT_EQ(
      HTTPCLIENTFTPCLI_copia_mascarado(10, 0, pc, ".CFG", 1, 0, 0, "", path("mc").c_str(), "one.*"),
      1);
  EXPECT_EQ(read_file(path("mc/one.txt")), "one call");

  for (const auto& [text, valid] : std::vector<std::pair<const char*, int>>{
           {"ftp://h", 1}, {"sftp://h", 1}, {"FTP://h", 0}, {"http://h", 0}, {nullptr, 0}}) {
    EXPECT_EQ(HTTPCLIENTFTPCLI_valido(text), valid) << (text ? text : "null");
    EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_valido(text), valid) << (text ? text : "null");
  }
}

TEST_F(Ftp, ThePasswordStaysOutOfTheLog) {
  const std::string base = path("BASE");
  ASSERT_EQ(::mkdir(base.c_str(), 0755), 0);
  ASSERT_TRUE(write_file(path("LOGCORE.CFG"), "BASE=" + base + "\r\n"));
  remote_file("base/in.txt", "x");
  ASSERT_TRUE(write_file(path("PW0100.CFG"), "ftp_endereco=ftp://" + peer_->user() + ":" +
                                                 peer_->password() +
                                                 "@127.0.0.1:" + std::to_string(peer_->port()) +
                                                 "\nftp_path=base\nftp_userpwd=" + peer_->user() +
                                                 ":" + peer_->password() + "\n"));
  HTTPCLIENTFTPCLI* h = nullptr;
  ASSERT_EQ(HTTPCLIENTFTPCLI_cria(&h, 10, 0x7F, path("PW").c_str(), ".CFG", 1, 0, 0), 0);
  int64_t size = 0;
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_get(h, path("in.txt").c_str(), "in.txt", nullptr, &size), 0);
  EXPECT_EQ(HTTPCLIENTFTPCLI_ftp_existe_arquivo(h, "in.txt"), 0);
  HTTPCLIENTFTPCLI_destroi(h);
  const std::string log =
      vorn::testing::command_output("cat '" + base + "'/LGHTTPCLIENT/*.VG1 2>/dev/null");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.find(peer_->password()), std::string::npos) << log;
  EXPECT_NE(log.find("PASS ***"), std::string::npos) << log;
  EXPECT_NE(log.find("ftp://***@127.0.0.1"), std::string::npos) << log;
}

}  // namespace
