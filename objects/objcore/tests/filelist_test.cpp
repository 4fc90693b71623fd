// The file list: a real tree with links and odd names, against GNU find
// and date; the HTML form written and read back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <map>
#include <string>

#include "objcore_kit.hpp"
#include "vorn/objcore.h"
#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"

namespace filelist_test {
namespace {

using objcore_kit::Caught;
using objcore_kit::run;

struct Entrada {
  uint32_t tamanho;
  uint32_t momento;
  // std::map compares its values with this operator when a walked list is checked against the
  // expected one.
  bool operator==(const Entrada& o) const { return tamanho == o.tamanho && momento == o.momento; }
};
using Lista = std::map<std::string, Entrada>;

VListaDeArquivos* nova_lista() {
  void* p = nullptr;
  _ValocaObjeto(&p, _VListaDeArquivos_rtti);
  return static_cast<VListaDeArquivos*>(p);
}

// Copies the list into a std::map for comparison. A key becomes a std::string, so this relies on
// the list holding no null key.
Lista conteudo(VListaDeArquivos* l) {
  Lista out;
  for (VMapaEntrada* it = VMapa_inicio(&l->mapa); it != VMapa_fim(&l->mapa); VMapaIt_anda(&it)) {
    const auto* v = static_cast<const VListaDeArquivosValor*>(VMapaIt_getValor(it));
    out[VMapaIt_getChave(it)] = {v->tamanho, v->momento};
  }
  return out;
}

class ObjcoreFileList : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    raiz_ = path("raiz");
    ASSERT_EQ(::mkdir(raiz_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((raiz_ + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((raiz_ + "/sub/fundo").c_str(), 0755), 0);
    arquivo("a.txt", "abc", 1700000000);
    arquivo("sub/b.bin", std::string(100, 'b'), 1700003600);
    arquivo("sub/fundo/c", "", 1600000000);
    arquivo("quo\"te.txt", "q", 1700000001);
    // The first two links lead back up to a folder and would make a walk that follows them run in
    // circles. The third points to a file and is listed; the last points to nothing and is not.
    ASSERT_EQ(::symlink("..", (raiz_ + "/sub/pai").c_str()), 0);
    ASSERT_EQ(::symlink(".", (raiz_ + "/sub/fundo/mesmo").c_str()), 0);
    ASSERT_EQ(::symlink("../a.txt", (raiz_ + "/sub/liga_arquivo").c_str()), 0);
    ASSERT_EQ(::symlink("nao_existe", (raiz_ + "/solta").c_str()), 0);
  }
  void arquivo(const std::string& nome, const std::string& dados, time_t t) {
    const std::string p = raiz_ + "/" + nome;
    ASSERT_TRUE(vorn::testing::write_file(p, dados));
    // Access and modification time are both set to t, so the times read later are exact.
    const utimbuf u{t, t};
    ASSERT_EQ(::utime(p.c_str(), &u), 0);
  }
  // Regular files by GNU find, and links to files by stat -L.
  Lista por_find() const {
    Lista out;
    auto le = [&](const std::string& cmd) {
      const std::string texto = vorn::testing::command_output(cmd);
      // Each line holds size, time and name, and must end in a newline. For "3 1700000000 a.txt"
      // the spaces are at 1 and 12; the name is all the text from 13 on, so it may contain spaces
      // itself.
      for (std::size_t at = 0; at < texto.size();) {
        const auto eol = texto.find('\n', at);
        const std::string l = texto.substr(at, eol - at);
        at = eol + 1;
        const auto a = l.find(' ');
        const auto b = l.find(' ', a + 1);
        const std::string nome = l.substr(b + 1);
        out[nome] = {static_cast<uint32_t>(std::stoul(l.substr(0, a))),
                     static_cast<uint32_t>(std::stoul(l.substr(a + 1, b - a - 1)))};
      }
    };
    // find prints the time with a fraction, and sed cuts it away: 1700000000.0000000000 becomes
    // 1700000000. The first dot in the line is the one in the time, so names with dots stay whole.
    le("cd " + raiz_ + " && find . -type f -printf '%s %T@ %P\\n' | sed 's/\\.[0-9]* / /'");
    // -xtype f picks the links whose target is a file, and stat -L reports the target's size and
    // time. The shell loop splits at blanks, so link names must have none.
    le("cd " + raiz_ +
       " && for f in $(find . -type l -xtype f -printf '%P\\n'); do "
       "stat -L -c \"%s %Y $f\" \"$f\"; done");
    return out;
  }
  std::string raiz_;
};

TEST_F(ObjcoreFileList, WalkMatchesFindWithoutFollowingFolderLinks) {
  // The base folder gives the same keys with and without a closing slash.
  for (const char* base : {"raiz", "raiz/"}) {
    SCOPED_TRACE(base);
    VListaDeArquivos* l = nova_lista();
    VListaDeArquivos_setDiretorioBase(l, (dir() + "/" + base).c_str());
    EXPECT_EQ(VListaDeArquivos_carregaSoArquivos(l, raiz_.c_str()), 1);
    const Lista esperado = por_find();
    // Four regular files and the one link to a file.
    EXPECT_EQ(esperado.size(), 5u);
    EXPECT_EQ(conteudo(l), esperado);
    EXPECT_EQ(conteudo(l).count("sub/liga_arquivo"), 1u);
    _VliberaObjeto(l);
  }
  VListaDeArquivos* l = nova_lista();
  // A folder that is missing, empty or null answers 0 and adds nothing to the list.
  EXPECT_EQ(VListaDeArquivos_carregaSoArquivos(l, (dir() + "/nada").c_str()), 0);
  EXPECT_EQ(VListaDeArquivos_carregaSoArquivos(l, ""), 0);
  EXPECT_EQ(VListaDeArquivos_carregaSoArquivos(l, nullptr), 0);
  EXPECT_EQ(VMapa_tam(&l->mapa), 0);
  // Prefix 0: keys are the whole path text as given.
  VListaDeArquivos_setDiretorioBase(l, nullptr);
  EXPECT_EQ(VListaDeArquivos_carregaSoArquivos(l, raiz_.c_str()), 1);
  EXPECT_EQ(conteudo(l).count(raiz_ + "/sub/b.bin"), 1u);
  _VliberaObjeto(l);
}

TEST_F(ObjcoreFileList, DriveFolderThroughTheSetting) {
  // Maps drive C to the temporary folder, so C:\raiz names the same tree that find reads. It has
  // to be set before the walk.
  setenv("VORNPLAT_DRIVE_C", dir().c_str(), 1);
  VListaDeArquivos* l = nova_lista();
  VListaDeArquivos_setDiretorioBase(l, "C:\\raiz");
  EXPECT_EQ(VListaDeArquivos_carregaSoArquivos(l, "C:\\raiz"), 1);
  unsetenv("VORNPLAT_DRIVE_C");
  EXPECT_EQ(conteudo(l), por_find());
  _VliberaObjeto(l);
}

TEST_F(ObjcoreFileList, SizesPast4GiBSaturate) {
  const std::string grande = raiz_ + "/grande";
  // The comma expression creates the empty file first, then truncate stretches it to 5 * 2^30 =
  // 5368709120 bytes. Cut to 32 bits that would read 1073741824; the list must hold the largest
  // value instead.
  ASSERT_EQ(::truncate((vorn::testing::write_file(grande, ""), grande).c_str(), 5LL << 30), 0);
  VListaDeArquivos* l = nova_lista();
  VListaDeArquivos_setDiretorioBase(l, raiz_.c_str());
  VListaDeArquivos_carregaSoArquivos(l, raiz_.c_str());
  EXPECT_EQ(conteudo(l)["grande"].tamanho, 4294967295u);
  _VliberaObjeto(l);
}

TEST_F(ObjcoreFileList, HtmlLinesWithLocalDatesAndReadBack) {
  // The dates in the HTML are local times, so the zone is fixed here, and tzset makes the C
  // library take it up.
  setenv("TZ", "America/Sao_Paulo", 1);
  tzset();
  VListaDeArquivos* l = nova_lista();
  VListaDeArquivos_setDiretorioBase(l, raiz_.c_str());
  VListaDeArquivos_carregaSoArquivos(l, raiz_.c_str());
  void* p = nullptr;
  _ValocaObjeto(&p, _VStream_rtti);
  auto* s = static_cast<VStream*>(p);
  VListaDeArquivos_gravaEmStreamHtml(l, s);
  const std::string html = VStream_str(s);
  std::string esperado = "<pre>\n";
  // std::string compares bytes as unsigned, as the map does, so this loop meets the names in the
  // order the list writes them.
  for (const auto& [nome, e] : conteudo(l)) {
    if (nome.find('"') != std::string::npos) continue;  // no line can carry it
    std::string data = vorn::testing::command_output(
        "TZ=America/Sao_Paulo date -d @" + std::to_string(e.momento) + " '+%Y-%m-%d %H:%M:%S'");
    data.pop_back();
    char linha[512];
    std::snprintf(linha, sizeof linha, "%s %10u<!--%u--> <a href=\"%s\">%s</a>\n", data.c_str(),
                  e.tamanho, e.momento, nome.c_str(), nome.c_str());
    esperado += linha;
  }
  esperado += "</pre>\n";
  EXPECT_EQ(html, esperado);
  // A fixed line checked without the date command: 1700000000 is 22:13:20 UTC, and three hours
  // less gives 19:13:20.
  EXPECT_NE(
      html.find("2023-11-14 19:13:20          3<!--1700000000--> <a href=\"a.txt\">a.txt</a>"),
      std::string::npos);

  VListaDeArquivos* lida = nova_lista();
  VListaDeArquivos_carregaDeStreamHtml(lida, s);
  Lista sem_aspas = conteudo(l);
  sem_aspas.erase("quo\"te.txt");
  EXPECT_EQ(conteudo(lida), sem_aspas);

  // Without the opening line nothing is read; odd lines are skipped.
  VListaDeArquivos* outra = nova_lista();
  VStream_vaiLer(s, "x\n", 2);
  VListaDeArquivos_carregaDeStreamHtml(outra, s);
  // One line has no marks, one never closes its quote, and one comes after the closing line. That
  // leaves ok, with size 5 and time 6.
  const char* torto =
      "<pre>\nsem marca\n 12<!--34--> <a href=\"sem fim>x</a>\n 5<!--6--> <a href=\"ok\">ok</a>\n"
      "</pre>\n 7<!--8--> <a href=\"depois\">x</a>\n";
  VStream_vaiLer(s, torto, static_cast<int32_t>(std::strlen(torto)));
  VListaDeArquivos_carregaDeStreamHtml(outra, s);
  EXPECT_EQ(conteudo(outra), (Lista{{"ok", {5, 6}}}));
  _VliberaObjeto(outra);
  _VliberaObjeto(lida);
  _VliberaObjeto(s);
  _VliberaObjeto(l);
  unsetenv("TZ");
  tzset();
}

TEST_F(ObjcoreFileList, AnEntryThatCannotBeExaminedRaises) {
  // Folders nested past PATH_MAX: the walk lists an entry whose path the
  // system refuses to examine (ENAMETOOLONG), whoever runs the test.
  const std::string nome(250, 'n');
  // Eighteen levels of 250 characters and a slash make 4518, past the 4096 of PATH_MAX on Linux,
  // while each name stays under the limit of 255.
  const int niveis = 18;
  int fd = ::open(raiz_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // Each level is made and opened relative to its parent's descriptor, so the long path is never
  // passed to the system here.
  for (int i = 0; i < niveis; ++i) {
    ASSERT_EQ(::mkdirat(fd, nome.c_str(), 0755), 0);
    const int filho = ::openat(fd, nome.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(filho, 0);
    fd = filho;
  }
  ::close(fd);
  static VListaDeArquivos* s_l;
  static const char* s_raiz;
  s_l = nova_lista();
  s_raiz = raiz_.c_str();
  Caught c = run([] { VListaDeArquivos_carregaSoArquivos(s_l, s_raiz); });
  EXPECT_EQ(c.classe, "VExcIOError");
  EXPECT_EQ(c.mensagem, "stat() retornou falha");
  _VliberaObjeto(s_l);
  // Removed level by level from the top, so every path stays short.
  const std::string topo = raiz_ + "/" + nome;
  const std::string proximo = raiz_ + "/proximo";
  for (int i = 0; i < niveis; ++i) {
    const bool ultimo = i == niveis - 1;
    if (!ultimo) {
      // Moves the child folder out, removes the emptied top and gives the child the top's name, so
      // the next round starts the same way. The last level has no child and is just removed.
      ASSERT_EQ(::rename((topo + "/" + nome).c_str(), proximo.c_str()), 0);
    }
    ASSERT_EQ(::rmdir(topo.c_str()), 0);
    if (!ultimo) {
      ASSERT_EQ(::rename(proximo.c_str(), topo.c_str()), 0);
    }
  }
}

}  // namespace
}  // namespace filelist_test
