// What the runtime's tests share: a call made inside a try context held
// here, the runtime's log folder, and a counting class.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/objcore.h"
#include "vorn/testing/support.hpp"

namespace objcore_kit {

// What a call raised: nothing (raised false), or the class name and the
// message, as the stream description gives them.
struct Caught {
  bool raised = false;
  std::string classe;
  std::string mensagem;
  std::string descricao;
};

// Runs fn(arg) inside a context of its own. No object with a destructor may
// live in fn's frames: the jump skips them.
Caught run_raw(void (*fn)(void*), void* arg);

template <class F>
Caught run(F&& f) {
  return run_raw([](void* p) { (*static_cast<F*>(p))(); }, &f);
}

// A working folder whose LOGCORE.CFG puts logcore's base folder in BASE.
class LogFolder : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override;
  // Every line of every file the runtime's log wrote.
  std::string log_text() const;
};

// A class whose objects count their constructions and destructions.
struct Contado {
  const ObjcoreRtti* rtti;
  int32_t valor;
};
extern int g_construidos;
extern int g_destruidos;
const ObjcoreRtti* VR_CDECL contado_rtti(void);

inline std::string latin1(const char* s) { return s; }

}  // namespace objcore_kit
