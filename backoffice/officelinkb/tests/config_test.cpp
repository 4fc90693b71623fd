// The small calls: prefix markers, layer names, the server the layers
// describe, the log channel forwarded to the HTTP client's, and the release
// of a file name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "vorn/officelinkb.h"
#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::file_exists;
using vorn::testing::read_file;
using vorn::testing::write_file;

// The library looks for layer and marker files by bare name, so these tests run in a temporary
// working directory, and a file written through path() is the one the calls find.
class Config : public vorn::testing::TempWorkDir {
 protected:
  // The call returns its buffer, here the local b. Converting to std::string copies the text
  // before b goes away.
  std::string prefix() {
    char b[8];
    return OFFICELINK_prefixo_cfg(b, sizeof b);
  }
};

TEST_F(Config, NamesAndBufferSizes) {
  char b[32];
  EXPECT_STREQ(OFFICELINK_nome_cfg(b, sizeof b, 90, 1), "VMWS9001.CFG");
  // Service 190 yields the same two digits as service 90, and a sub-operation of -1 is written
  // with its sign.
  EXPECT_STREQ(OFFICELINK_nome_cfg(b, sizeof b, 190, -1), "VMWS90-1.CFG");
  // The size includes the terminator: 5 leaves room for VMWS, 3 for VM and 1 for an empty text.
  EXPECT_STREQ(OFFICELINK_nome_cfg(b, 5, 90, 1), "VMWS");
  EXPECT_STREQ(OFFICELINK_sufixo_cfg(b, sizeof b), ".CFG");
  EXPECT_STREQ(OFFICELINK_prefixo_cfg(b, 3), "VM");
  EXPECT_STREQ(OFFICELINK_prefixo_cfg(b, 1), "");
  std::strcpy(b, "keep");
  // Size 0 leaves no room even for a terminator, so nothing is written, yet the pointer still
  // comes back.
  EXPECT_EQ(OFFICELINK_prefixo_cfg(b, 0), b);
  EXPECT_STREQ(b, "keep");
  EXPECT_EQ(OFFICELINK_prefixo_cfg(nullptr, 8), nullptr);
  EXPECT_STREQ(OFFICELINK_pega_url(b, 1, 90), "");
}

TEST_F(Config, ServerOfTheLayers) {
  char a[64], p[64], u[64];
  // No layer file.
  EXPECT_STREQ(OFFICELINK_descreve_servidor(a, sizeof a, 90), "");
  EXPECT_STREQ(OFFICELINK_pega_path_servidor(p, sizeof p, 90), "");
  // The URL is address, slash, path. With both parts empty the slash remains, so "/" is what an
  // unconfigured service gives.
  EXPECT_STREQ(OFFICELINK_pega_url(u, sizeof u, 90), "/");
  // An address without a path counts as neither.
  ASSERT_TRUE(write_file(path("VMWS9001.CFG"), "endereco=127.0.0.1:8080\n"));
  EXPECT_STREQ(OFFICELINK_descreve_servidor(a, sizeof a, 90), "");
  EXPECT_STREQ(OFFICELINK_pega_path_servidor(p, sizeof p, 90), "");
  EXPECT_STREQ(OFFICELINK_pega_url(u, sizeof u, 90), "/");
  // Both, from two of the service's layers.
  ASSERT_TRUE(write_file(path("VMWS9099.CFG"), "path=/ws/x\n"));
  // The address comes from VMWS9001.CFG and the path from VMWS9099.CFG. The leading slash of /ws/x
  // is dropped, which leaves a single slash at the join in the URL.
  EXPECT_STREQ(OFFICELINK_descreve_servidor(a, sizeof a, 90), "127.0.0.1:8080");
  EXPECT_STREQ(OFFICELINK_pega_path_servidor(p, sizeof p, 90), "ws/x");
  EXPECT_STREQ(OFFICELINK_pega_url(u, sizeof u, 90), "127.0.0.1:8080/ws/x");
  // Size 10 keeps nine characters, which is exactly the length of 127.0.0.1.
  EXPECT_STREQ(OFFICELINK_pega_url(u, 10, 90), "127.0.0.1");
  // Another service reads other layers.
  EXPECT_STREQ(OFFICELINK_pega_url(u, sizeof u, 14), "/");
  // Under VMAA after the marker is set.
  ASSERT_TRUE(write_file(path("VMAA1401.CFG"), "endereco=10.1.1.1\npath=m/\n"));
  EXPECT_EQ(OFFICELINK_seta_servidor(1), 0);
  EXPECT_STREQ(OFFICELINK_descreve_servidor(a, sizeof a, 14), "10.1.1.1");
  // Service 90 has only VMWS files here, and these no longer count once the prefix is VMAA.
  EXPECT_STREQ(OFFICELINK_pega_url(u, sizeof u, 90), "/");
}

TEST_F(Config, PrefixMarkers) {
  struct Row {
    int number;
    int result;
    const char* vmaa;  // content, or null when absent
    const char* vmbb;
    const char* prefix;
  };
  // The order matters, as each row starts from the markers the row before it left. Going 1, 2, 1
  // shows that setting one marker removes the other; 0 and 7 each follow a row that left a marker,
  // so there is one to remove.
  const Row rows[] = {
      {1, 0, "VMAA", nullptr, "VMAA"}, {2, 1, nullptr, "VMBB", "VMBB"},
      {1, 0, "VMAA", nullptr, "VMAA"}, {0, 0, nullptr, nullptr, "VMWS"},
      {2, 1, nullptr, "VMBB", "VMBB"}, {7, 0, nullptr, nullptr, "VMWS"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(OFFICELINK_seta_servidor(r.number), r.result) << r.number;
    // A null column means that the file must be gone, not merely empty.
    EXPECT_EQ(file_exists(path("VMAASERV.TXT")), r.vmaa != nullptr) << r.number;
    EXPECT_EQ(file_exists(path("VMBBSERV.TXT")), r.vmbb != nullptr) << r.number;
    if (r.vmaa) {
      EXPECT_EQ(read_file(path("VMAASERV.TXT")), r.vmaa);
    }
    if (r.vmbb) {
      EXPECT_EQ(read_file(path("VMBBSERV.TXT")), r.vmbb);
    }
    EXPECT_EQ(prefix(), r.prefix) << r.number;
  }
  // A folder of the marker's name can be neither written nor removed.
  ASSERT_EQ(::mkdir(path("VMBBSERV.TXT").c_str(), 0755), 0);
  // Number 0 has to remove the marker and reports -1 when it cannot. Number 2 has to write it and
  // reports 0 instead of the 1 it gives on success.
  EXPECT_EQ(OFFICELINK_seta_servidor(0), -1);
  EXPECT_EQ(OFFICELINK_seta_servidor(2), 0);
}

TEST_F(Config, LogForwarding) {
  ASSERT_EQ(::mkdir(path("BASE").c_str(), 0755), 0);
  ASSERT_TRUE(write_file(path("LOGCORE.CFG"), "BASE=" + path("BASE") + "\r\n"));
  _OFFICELINK_log_print("a=%d b=%s", 5, "x");
  OFFICELINK_log_dump("Legenda", "texto do dump", 13);
  // The listing carries full timestamps, so a file added, removed or rewritten by log_zipa would
  // change it. With a null argument the call must return 0 and leave the folder alone.
  const std::string before =
      vorn::testing::command_output("ls -lR --time-style=full-iso '" + path("BASE") + "'");
  EXPECT_EQ(OFFICELINK_log_zipa(nullptr), 0);
  EXPECT_EQ(vorn::testing::command_output("ls -lR --time-style=full-iso '" + path("BASE") + "'"),
            before);
  const std::string log =
      vorn::testing::command_output("cat '" + path("BASE") + "'/LGHTTPCLIENT/* 2>/dev/null");
  EXPECT_NE(log.find("a=5 b=x"), std::string::npos) << log;
  EXPECT_NE(log.find("Legenda"), std::string::npos) << log;
  EXPECT_NE(log.find("texto do dump"), std::string::npos) << log;
}

TEST_F(Config, FileRelease) {
  ASSERT_TRUE(write_file(path("F.TXT"), "x"));
  char* name = ::strdup("F.TXT");
  // The call deletes the file and clears the variable. The name comes from strdup, and the test
  // keeps no other pointer to it.
  EXPECT_EQ(OFFICELINK_descarta_arquivo(&name), nullptr);
  EXPECT_EQ(name, nullptr);
  EXPECT_FALSE(file_exists(path("F.TXT")));
  name = ::strdup("MISSING.TXT");
  // A file that does not exist gives the same result as one that was deleted.
  EXPECT_EQ(OFFICELINK_descarta_arquivo(&name), nullptr);
  EXPECT_EQ(name, nullptr);
  char* none = nullptr;
  // With no name to release the call returns the address it was given, which sets this case apart
  // from the null after a release.
  EXPECT_EQ(OFFICELINK_descarta_arquivo(&none), &none);
  EXPECT_EQ(OFFICELINK_descarta_arquivo(nullptr), nullptr);
  // A drive path goes through the platform's mapping.
  ASSERT_EQ(::mkdir(path("drivec").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(path("drivec/X").c_str(), 0755), 0);
  ASSERT_TRUE(write_file(path("drivec/X/F.TXT"), "x"));
  ASSERT_EQ(::setenv("VORNPLAT_DRIVE_C", path("drivec").c_str(), 1), 0);
  // The variable names the folder that plays drive C, so C:\X\F.TXT must resolve to
  // drivec/X/F.TXT.
  name = ::strdup("C:\\X\\F.TXT");
  EXPECT_EQ(OFFICELINK_descarta_arquivo(&name), nullptr);
  ::unsetenv("VORNPLAT_DRIVE_C");
  EXPECT_FALSE(file_exists(path("drivec/X/F.TXT")));
}

}  // namespace
