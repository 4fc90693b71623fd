// Loading against the client library, and the log handed to an archive.
#include <string>

#include "tefsitef_fixture.hpp"
#include "vorn/archiver.h"

namespace tefsitef_test {
namespace {

// No stand-in opened first and none on the loader's path: the library does
// not load, and the loader names the client library.
TEST(Loading, RefusedWithoutTheClientLibrary) {
  std::string error;
  vorn::plat::dl::Handle h = vorn::plat::dl::open("TEFSITEF.DLL", &error);
  EXPECT_EQ(h, nullptr);
  EXPECT_NE(error.find("libclisitef32i.so"), std::string::npos) << error;
  if (h) vorn::plat::dl::close(h);
}

using Archive = Tef;

TEST_F(Archive, LogAddedToAnOpenArchive) {
  tef().log_print("antes %d", 1);
  tef().log_dump("nome", "legenda", "bytes", 5);
  ASSERT_EQ(PACKZIPx_qual_biblioteca(-1), 0);
  const std::string zip = path("logs.zip");
  ASSERT_EQ(PACKZIPx_sessao_inicia(reinterpret_cast<intptr_t>(zip.c_str())), 0);
  EXPECT_EQ(tef().log_zipa(reinterpret_cast<intptr_t>(zip.c_str())), 0);
  ASSERT_EQ(PACKZIPx_sessao_encerra(reinterpret_cast<intptr_t>(zip.c_str())), 0);
  const std::string listed = vt::command_output("unzip -Z1 '" + zip + "'");
  EXPECT_EQ(listed.compare(0, 11, "LGTEFSITEF/"), 0) << listed;
  const std::string first = listed.substr(0, listed.find('\n'));
  const std::string inside = vt::command_output("unzip -p '" + zip + "' '" + first + "'");
  EXPECT_NE(inside.find("antes 1"), std::string::npos) << inside;
  EXPECT_NE(inside.find("legenda"), std::string::npos) << inside;
}

TEST_F(Archive, UnloadingUninstallsTheChannel) {
  tef().info_destroi(&info_);
  tef().log_print("ultima");
  EXPECT_EQ(log_text().find("LGTEFSITEF desinstalado"), std::string::npos) << log_text();
  unload();
  EXPECT_NE(log_text().find("LGTEFSITEF desinstalado"), std::string::npos) << log_text();
}

}  // namespace
}  // namespace tefsitef_test
