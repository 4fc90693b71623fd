// tefsitef: 10,000 continue steps against the stand-in with the log off,
// with bit 0 (the file closed after every write) and with 0x83; beside, the
// stand-in's continue function called directly (the floor without
// tefsitef) and a stdio loop that opens, appends the same two lines and
// closes the file each time (the floor of the channel's record options),
// once without and once with the commit logcore makes at each close.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vorn/tefsitef.h"

extern "C" int32_t SIM_control(const char* command, char* reply, int32_t size);
extern "C" int32_t ContinuaFuncaoSiTefInterativo(int32_t* command, int32_t* field_type,
                                                 int16_t* minimum, int16_t* maximum, char* buffer,
                                                 int32_t capacity, int32_t value);

namespace {

constexpr int kSteps = 10000;
constexpr const char* kAnswer = "10000;out1=30;out2=-1;out3=1;out4=12;out5=Digite o valor";

struct Folder {
  std::string path;
  Folder() {
    char dir[] = "/tmp/tefsitefbenchXXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
    path = dir;
    ::mkdir("BASE", 0755);
    std::FILE* f = std::fopen("LOGCORE.CFG", "w");
    std::fprintf(f, "BASE=%s/BASE\r\n", dir);
    std::fclose(f);
    const std::string cmd = std::string("default ContinuaFuncaoSiTefInterativo ") + kAnswer;
    if (SIM_control(cmd.c_str(), nullptr, 0) != 0) std::abort();
  }
  ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
};
Folder& folder() {
  static Folder f;
  return f;
}

void clear_journal() { SIM_control("clear", nullptr, 0); }

void steps(benchmark::State& state, int32_t options) {
  folder();
  TEFSITEF_log_muda_opcoes(options);
  TEFSITEF_INFO info;
  TEFSITEF_info_cria(&info);
  TEFSITEF_mem_aloca(&info.dados, 1024);
  info.comando = 30;
  int n = 0;
  for (auto _ : state) {
    TEFSITEF_mem_guarda_texto(&info.dados, "1000");
    benchmark::DoNotOptimize(TEFSITEF_continua_funcao(&info, 0));
    if (++n % 1000 == 0) clear_journal();
  }
  clear_journal();
  TEFSITEF_info_destroi(&info);
  TEFSITEF_log_muda_opcoes(0);
}

void BM_StepLogOff(benchmark::State& state) { steps(state, 0); }
void BM_StepTraced(benchmark::State& state) { steps(state, 0x01); }
void BM_StepAllBits(benchmark::State& state) { steps(state, 0x83); }

void BM_DirectContinue(benchmark::State& state) {
  folder();
  char buffer[1024] = "1000";
  int32_t command = 30, field = -1;
  int16_t minimum = 1, maximum = 12;
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ContinuaFuncaoSiTefInterativo(&command, &field, &minimum, &maximum,
                                                           buffer, sizeof buffer, 0));
    if (++n % 1000 == 0) clear_journal();
  }
  clear_journal();
}

void BM_StdioAppendClose(benchmark::State& state) {
  folder();
  for (auto _ : state) {
    std::FILE* f = std::fopen("STDIO.LOG", "ab");
    std::fputs("J5e 28712 >30,-1,1,12,f0.[****]\r\n", f);
    std::fclose(f);
    f = std::fopen("STDIO.LOG", "ab");
    std::fputs("J5e 28712 @30,-1,1,12[Digite o valor]\r\n", f);
    std::fclose(f);
  }
}

// The same with the commit logcore makes at every close.
void BM_StdioAppendSyncClose(benchmark::State& state) {
  folder();
  for (auto _ : state) {
    for (const char* line :
         {"J5e 28712 >30,-1,1,12,f0.[****]\r\n", "J5e 28712 @30,-1,1,12[Digite o valor]\r\n"}) {
      std::FILE* f = std::fopen("STDIOSYNC.LOG", "ab");
      std::fputs(line, f);
      std::fflush(f);
      fdatasync(fileno(f));
      std::fclose(f);
    }
  }
}

BENCHMARK(BM_StepLogOff)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepTraced)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepAllBits)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectContinue)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdioAppendClose)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdioAppendSyncClose)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
