// The function-slot registry. Every table, name copy and cell comes from
// plat::mem so that an exhausted heap gives the documented codes; modules
// are loaded and released through plat::dl.
#include "vorn/libslots.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/dl.hpp"
#include "vorn/plat/mem.hpp"

using vorn::plat::guarded;

namespace {

namespace mem = vorn::plat::mem;
namespace dl = vorn::plat::dl;

// Binds named functions of libraries loaded at run time to numbered slots and keeps each address
// per alias. Registering only stores copies of names; get_function looks for a cell of the slot
// that answers the alias, else takes a free cell, picks the library and lets resolve load it and
// look the name up. A cell once taken is not given back, so the outcome for an alias, good or bad,
// lasts until the registry is destroyed. Memory and modules are held by owning types, so an early
// return needs no cleanup of its own.
struct MemRelease {
  void operator()(void* p) const noexcept { mem::release(p); }
};

// An owned NUL-terminated copy.
using Text = std::unique_ptr<char, MemRelease>;

Text copy_text(const char* s) { return Text(mem::copy_text(s)); }

// A fixed number of value-initialised elements; empty when the memory
// could not be had.
template <class T>
class Array {
 public:
  Array() = default;
  Array(Array&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  // The own elements end before the other's are taken; without the self check, reset would destroy
  // the very data to be moved.
  Array& operator=(Array&& o) noexcept {
    if (this != &o) {
      reset();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  ~Array() { reset(); }

  // size_ is set only after the last element is built, because reset destroys exactly size_ of
  // them. Callers pass at least 1 and learn of a failure by testing the array.
  static Array make(int32_t n) {
    Array a;
    void* p = mem::alloc(sizeof(T) * static_cast<std::size_t>(n));
    if (!p) return a;
    a.data_ = static_cast<T*>(p);
    for (int32_t k = 0; k < n; ++k) new (a.data_ + k) T();
    a.size_ = n;
    return a;
  }

  explicit operator bool() const { return data_ != nullptr; }
  int32_t size() const { return size_; }
  T& operator[](int32_t k) { return data_[k]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }

 private:
  // Placement new made the elements, so each destructor is called by hand, last to first, before
  // the block goes back.
  void reset() noexcept {
    if (!data_) return;
    for (int32_t k = size_; k > 0; --k) data_[k - 1].~T();
    mem::release(data_);
    data_ = nullptr;
    size_ = 0;
  }

  T* data_ = nullptr;
  int32_t size_ = 0;
};

struct ModuleClose {
  void operator()(void* h) const noexcept { dl::close(h); }
};
using Module = std::unique_ptr<void, ModuleClose>;

// One remembered outcome. In use with a null address means a failed attempt; in use with a null
// alias answers every request.
struct Cell {
  int32_t in_use = 0;
  Text alias;
  void* address = nullptr;
};

struct Function {
  Text name;
  Array<Cell> cells;  // one per library slot
};

// module stays null until resolve opens the file, and destroying the entry closes it.
struct Library {
  Text alias;
  Text file;  // required: an entry without a file is empty
  Module module;
};

// Null on either side stands for any library; otherwise byte for byte.
bool alias_matches(const char* asked, const char* held) {
  return !asked || !held || std::strcmp(asked, held) == 0;
}

constexpr int32_t kDefaultLibrarySlots = 4;
constexpr int32_t kDefaultFunctionSlots = 10;

}  // namespace

// Members are destroyed in reverse order, so the cells with their addresses go before the
// libraries close the modules.
struct LIBSLOTS {
  int32_t library_slots = 0;
  Array<Library> libraries;
  int32_t function_slots = 0;
  Array<Function> functions;
  int32_t lazy = 0;  // kept for the record; loading is always on first use
};

namespace {

// The registry lives in memory from mem, so its destructor is called explicitly; a plain delete
// would not match the allocation.
struct RegistryDelete {
  void operator()(LIBSLOTS* r) const noexcept {
    r->~LIBSLOTS();
    mem::release(r);
  }
};
using Registry = std::unique_ptr<LIBSLOTS, RegistryDelete>;

LIBSLOTS* create(int32_t library_slots, int32_t function_slots, int32_t lazy) noexcept {
  if (library_slots <= 0) library_slots = kDefaultLibrarySlots;
  if (function_slots <= 0) function_slots = kDefaultFunctionSlots;
  void* p = mem::alloc(sizeof(LIBSLOTS));
  if (!p) return nullptr;
  // From here r owns the registry, so a failed table below frees whatever was already made.
  Registry r(new (p) LIBSLOTS());
  r->libraries = Array<Library>::make(library_slots);
  if (!r->libraries) return nullptr;
  r->functions = Array<Function>::make(function_slots);
  if (!r->functions) return nullptr;
  r->library_slots = library_slots;
  r->function_slots = function_slots;
  r->lazy = lazy;
  return r.release();
}

// The order of the checks decides the code: a matching alias gives 0 even with a full table or a
// null file, and a full table gives 9 before a null file gives 8. Since null matches everything, a
// null alias is stored only while the table is empty, and then blocks every later entry.
int register_library(LIBSLOTS* r, const char* alias, const char* file) {
  if (!r || !r->libraries) return 7;
  for (Library& lib : r->libraries)
    if (lib.file && alias_matches(alias, lib.alias.get())) return 0;
  Library* free_entry = nullptr;
  for (Library& lib : r->libraries) {
    if (!lib.file) {
      free_entry = &lib;
      break;
    }
  }
  if (!free_entry) return 9;
  if (!file) return 8;
  Text alias_copy;
  if (alias) {
    alias_copy = copy_text(alias);
    if (!alias_copy) return 8;
  }
  Text file_copy = copy_text(file);
  if (!file_copy) return 8;
  // The entry changes only once both copies exist, so a failed call leaves it empty and usable.
  free_entry->alias = std::move(alias_copy);
  free_entry->file = std::move(file_copy);
  return 0;
}

int register_function(LIBSLOTS* r, int32_t slot, const char* name) {
  if (!r || !r->functions) return 10;
  if (slot < 0 || slot >= r->function_slots) return 11;
  Function& fn = r->functions[slot];
  if (fn.name) return 0;
  if (!name) return 12;
  Text name_copy = copy_text(name);
  if (!name_copy) return 12;
  Array<Cell> cells = Array<Cell>::make(r->library_slots);
  if (!cells) return 12;
  // The name marks the slot as taken, so it is set only when the cells exist too; after a 12 the
  // call can be repeated.
  fn.name = std::move(name_copy);
  fn.cells = std::move(cells);
  return 0;
}

// Loads the entry's module when needed and looks the name up in it. A
// module loaded only for a name it lacks is released again at once.
int resolve(Library& lib, const char* name, void** address) {
  bool loaded_here = false;
  if (!lib.module) {
    void* h = guarded<void*>(nullptr, [&] { return dl::open(lib.file.get()); });
    if (!h) return 3;
    lib.module.reset(h);
    loaded_here = true;
  }
  void* p = dl::symbol(lib.module.get(), name);
  if (!p) {
    // A module held from before stays open, since cells may already hold addresses inside it.
    if (loaded_here) lib.module.reset();
    return 4;
  }
  *address = p;
  return 0;
}

// Answers from a cell in use when one matches, without touching the library again. With 2 cells,
// failed requests for X and Y use up both, and a request for A then gives 18 even if A is
// registered.
int get_function(LIBSLOTS* r, int32_t slot, const char* alias, void** address) {
  if (!r || !r->functions) return 13;
  if (slot < 0 || slot >= r->function_slots) return 14;
  Function& fn = r->functions[slot];
  if (!fn.name) return 15;

  Cell* free_cell = nullptr;
  for (Cell& c : fn.cells) {
    if (!c.in_use) {
      if (!free_cell) free_cell = &c;
      continue;
    }
    if (alias_matches(alias, c.alias.get())) {
      if (!c.address) return 17;
      if (address) *address = c.address;
      return 0;
    }
  }
  if (!free_cell) return 18;
  if (!r->libraries) return 19;

  // The cell is taken before the library is tried, so that a failure is
  // remembered (17) and not retried.
  if (alias) {
    free_cell->alias = copy_text(alias);
    // in_use is still 0 here, so the cell stays free and the next request tries again.
    if (!free_cell->alias) return 6;
  }
  free_cell->in_use = 1;
  free_cell->address = nullptr;

  Library* lib = nullptr;
  for (Library& l : r->libraries) {
    if (l.file && alias_matches(alias, l.alias.get())) {
      lib = &l;
      break;
    }
  }
  // The cell is already taken with a null address, so registering the alias afterwards does not
  // help: this slot keeps answering 17 for it.
  if (!lib) return 21;

  void* p = nullptr;
  const int rc = resolve(*lib, fn.name.get(), &p);
  if (rc != 0) return rc;
  free_cell->address = p;
  if (address) *address = p;
  return 0;
}

}  // namespace

extern "C" {

LIBSLOTS* VR_CDECL LIBSLOTS_cria(int32_t bibliotecas, int32_t funcoes) {
  return create(bibliotecas, funcoes, 0);
}
LIBSLOTS* VR_CDECL _LIBSLOTS_cria(int32_t bibliotecas, int32_t funcoes) VR_ALIAS(LIBSLOTS_cria);

LIBSLOTS* VR_CDECL _LIBSLOTS_cria_lazy(int32_t bibliotecas, int32_t funcoes) {
  return create(bibliotecas, funcoes, 1);
}

void VR_CDECL LIBSLOTS_destroi(LIBSLOTS* reg) {
  if (reg) RegistryDelete()(reg);
}
void VR_CDECL _LIBSLOTS_destroi(LIBSLOTS* reg) VR_ALIAS(LIBSLOTS_destroi);

int VR_CDECL LIBSLOTS_registra_biblioteca(LIBSLOTS* reg, const char* alias, const char* arquivo) {
  return guarded(8, [&] { return register_library(reg, alias, arquivo); });
}
int VR_CDECL _LIBSLOTS_registra_biblioteca(LIBSLOTS* reg, const char* alias, const char* arquivo)
    VR_ALIAS(LIBSLOTS_registra_biblioteca);

int VR_CDECL LIBSLOTS_registra_funcao(LIBSLOTS* reg, int32_t slot, const char* nome) {
  return guarded(12, [&] { return register_function(reg, slot, nome); });
}
int VR_CDECL _LIBSLOTS_registra_funcao(LIBSLOTS* reg, int32_t slot, const char* nome)
    VR_ALIAS(LIBSLOTS_registra_funcao);

int VR_CDECL LIBSLOTS_pega_funcao(LIBSLOTS* reg, int32_t slot, const char* alias, void** endereco) {
  return guarded(3, [&] { return get_function(reg, slot, alias, endereco); });
}
int VR_CDECL _LIBSLOTS_pega_funcao(LIBSLOTS* reg, int32_t slot, const char* alias, void** endereco)
    VR_ALIAS(LIBSLOTS_pega_funcao);

}  // extern "C"
