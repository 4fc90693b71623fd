// The push parser: a hand-written automaton over one character at a time,
// and the tree builder it hands its events to.
#include <cstdint>

#include "node.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"

using vorn::plat::guarded;
using vorn::plat::guarded_void;
namespace mem = vorn::plat::mem;
namespace jp = vorn::jsonparse;

namespace {

// Forty levels may be open at once. modes has one slot more because index 0 is the bottom mark;
// containers has exactly forty.
constexpr int kDepth = 40;
// push_char grows the buffer by doubling this, so it must not be zero.
constexpr std::size_t kTokenStart = 3500;
constexpr std::size_t kIntegerDigits = 42;  // the most a BINQ18 holds

// JSONPARSE_pega_ultima_falha and VJSON_parse_str_erro hand these values out as plain integers, so
// renumbering them changes what callers see.
enum Error : int32_t {
  kNone = 0,
  kChar = 1,
  kLiteral = 2,
  kEscape = 3,
  kUnicode = 4,
  kNumber = 5,
  kDeep = 6,
  kUnbalanced = 7,
  kKey = 8,
  kColon = 9,
  kMemory = 10,
};

// U1 to U4 must stay consecutive and in this order: unicode_digit moves to the next one by adding
// 1 to the numeric value.
enum class St : uint8_t {
  Go,   // nothing begun
  Ok,   // after a value
  Ar,   // right after '['
  Ob,   // right after '{'
  Ke,   // after ',' in an object: a key must come
  Co,   // after a key: the colon must come
  Va,   // after ':' or ',' in an array: a value must come
  Str,  // inside a string
  Esc,  // after a backslash
  U1,   // \u digits
  U2,
  U3,
  U4,
  Lo1,      // after a high surrogate: its '\'
  Lo2,      // and its 'u'
  Minus,    // after '-'
  Zero,     // a bare 0 (no exponent may follow)
  Int,      // integer digits
  Point,    // after '.' with no digit yet
  Frac,     // fraction digits
  Exp,      // after 'e'
  ExpSign,  // after the exponent's sign
  ExpDig,   // exponent digits
  T1,       // t, tr, tru
  T2,
  T3,
  F1,  // f, fa, fal, fals
  F2,
  F3,
  F4,
  N1,  // n, nu, nul
  N2,
  N3,
  C1,      // after '/': '*' must follow
  C2,      // inside a comment
  C3,      // inside a comment after '*'
  Closed,  // the bottom level was closed by JSONPARSE_terminou
  Failed,
};

enum class Mode : uint8_t { Done, Array, Object };

// The kind of number sitting in token. A number has no closing mark, so it waits here until the
// character after it shows that it is over.
enum class Pending : uint8_t { None, Integer, Float };

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Owns token, key and root. containers only borrows pointers to nodes that already hang in the
// tree under root, so it is never freed by itself.
struct JSONPARSE {
  // Automaton.
  St state = St::Go;
  St saved = St::Go;  // where a comment returns to
  Pending pending = Pending::None;
  // Set when a string begins, read when it ends: a key goes to key, a value becomes a node.
  bool key_string = false;
  int32_t error = kNone;
  uint32_t code_point = 0;
  uint32_t high = 0;  // the high surrogate waiting for its pair, or 0
  Mode modes[kDepth + 1] = {Mode::Done};
  int top = 0;  // index of the innermost mode; 0 is the bottom "done" mark
  char* token = nullptr;
  std::size_t token_len = 0;
  std::size_t token_cap = 0;
  // Tree builder.
  VJSON* containers[kDepth] = {};
  int open = -1;  // index of the innermost open container
  // Belongs to the parser from the end of the key string until attach hands it to the member's
  // node.
  char* key = nullptr;
  // The first container opened. St::Go accepts only '[' or '{', so a bare scalar never becomes the
  // root.
  VJSON* root = nullptr;

  // Returns false so that callers can write "return fail(code)". Failed has no way out: feed then
  // refuses every character and leaves the recorded code alone.
  bool fail(int32_t code) {
    error = code;
    state = St::Failed;
    return false;
  }

  // Keeps token_len below token_cap, so a terminating NUL always fits at token[token_len]. With
  // 3500 bytes the buffer grows to 7000 once 3499 are in use. token changes only after the resize
  // succeeds, so a failure leaves the old pointer for the destructor.
  bool push_char(char c) {
    if (token_len + 1 >= token_cap) {
      const std::size_t cap = token_cap * 2;
      auto* grown = static_cast<char*>(mem::resize(token, cap));
      if (!grown) return fail(kMemory);
      token = grown;
      token_cap = cap;
    }
    token[token_len++] = c;
    return true;
  }

  bool push_code_point(uint32_t cp) {
    // Latin-1 code points stay single bytes; others go as UTF-8.
    if (cp < 0x100) return push_char(static_cast<char>(cp));
    if (cp < 0x800)
      return push_char(static_cast<char>(0xC0 | (cp >> 6))) &&
             push_char(static_cast<char>(0x80 | (cp & 0x3F)));
    // Example: 0x20AC gives E2 82 AC.
    if (cp < 0x10000)
      return push_char(static_cast<char>(0xE0 | (cp >> 12))) &&
             push_char(static_cast<char>(0x80 | ((cp >> 6) & 0x3F))) &&
             push_char(static_cast<char>(0x80 | (cp & 0x3F)));
    // Example: 0x1F600, which only a surrogate pair can produce, gives F0 9F 98 80.
    return push_char(static_cast<char>(0xF0 | (cp >> 18))) &&
           push_char(static_cast<char>(0x80 | ((cp >> 12) & 0x3F))) &&
           push_char(static_cast<char>(0x80 | ((cp >> 6) & 0x3F))) &&
           push_char(static_cast<char>(0x80 | (cp & 0x3F)));
  }

  // A view into the buffer, valid only until the next push_char, which may move it.
  std::string_view token_text() const { return {token, token_len}; }
  void start_token() { token_len = 0; }
  // The token as a NUL-terminated text (the buffer always has room).
  const char* token_cstr() {
    token[token_len] = '\0';
    return token;
  }

  // ---- Tree builder ----

  // Adds a value to the innermost container; a value with nowhere to go is
  // dropped. False only when memory ran out.
  bool attach(VJSON* node) {
    // Callers pass the result of a node factory straight in, so null is handled here once. From
    // here on the node belongs to the tree or is destroyed; the caller must not free it.
    if (!node) return fail(kMemory);
    VJSON* c = open >= 0 ? containers[open] : nullptr;
    if (c && c->type == 4) {
      jp::append_child(c, node);
    } else if (c && c->type == 5 && key) {
      // The node takes over the key's memory. Without the reset the destructor would free it a
      // second time, and the next value could reuse the name.
      node->name = key;
      key = nullptr;
      jp::append_child(c, node);
    } else {
      jp::destroy(node);
    }
    return true;
  }

  bool begin_container(int32_t type) {
    VJSON* node = jp::new_node(type);
    if (!node) return fail(kMemory);
    // Only the first container becomes the root. Nested ones go through attach like any other
    // value, which also gives them their key inside an object.
    if (open < 0 && !root) {
      root = node;
    } else if (!attach(node)) {
      return false;
    }
    containers[++open] = node;
    return true;
  }

  void end_container() {
    if (open >= 0) --open;
  }

  // Called at each delimiter that can follow a value; does nothing when that value was not a
  // number.
  bool deliver_number() {
    const Pending kind = pending;
    pending = Pending::None;
    if (kind == Pending::Integer) {
      // The blanks after the digits would shift BINQ18_atob's limbs.
      std::size_t n = token_len;
      while (n > 0 && is_blank(static_cast<unsigned char>(token[n - 1]))) --n;
      // integer_from_text reads up to a NUL, so the trimmed end must be marked in the buffer.
      token[n] = '\0';
      // BINQ18 keeps 42 digits; more would be cut silently.
      if (n - (token[0] == '-' ? 1 : 0) > kIntegerDigits) return fail(kNumber);
      return attach(jp::integer_from_text(token));
    }
    // Float text is not trimmed: "[1.5 ]" stores "1.5 " with its blank, and the printer's
    // number_text strips it.
    if (kind == Pending::Float) return attach(jp::new_text_node(9, token_text()));
    return true;
  }

  bool deliver_string() {
    if (key_string) {
      char* copy = jp::copy_text(token_text());
      // Checked before the old key is freed, so running out of memory leaves key valid for the
      // destructor.
      if (!copy) return fail(kMemory);
      jp::free_text(key);
      key = copy;
      return true;
    }
    return attach(jp::new_text_node(3, token_text()));
  }

  // ---- Automaton ----

  bool open_level(Mode m) {
    // Must come before both pushes, since it bounds modes and containers alike: the fortieth level
    // fits, the forty-first fails with kDeep.
    if (top >= kDepth) return fail(kDeep);
    modes[++top] = m;
    if (!begin_container(m == Mode::Array ? 4 : 5)) return false;
    state = m == Mode::Array ? St::Ar : St::Ob;
    return true;
  }

  bool close_level(Mode m) {
    if (modes[top] != m) return fail(kUnbalanced);
    --top;
    end_container();
    // The closed container is now a finished value of its parent, so a comma or the parent's
    // closer may follow. At the bottom level only blanks and comments are accepted.
    state = St::Ok;
    return true;
  }

  void begin_comment(St back) {
    saved = back;
    state = St::C1;
  }

  // A value starting at c (after '[', ':' or ',' in an array); false when
  // c starts none.
  bool value_start(int c, bool* handled) {
    *handled = true;
    switch (c) {
      case '"':
        key_string = false;
        start_token();
        state = St::Str;
        return true;
      case '[':
        return open_level(Mode::Array);
      case '{':
        return open_level(Mode::Object);
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        start_token();
        pending = Pending::Integer;
        // Zero is kept apart from Int so that "01" fails: a digit after a leading 0 reaches
        // number_end, which refuses it.
        state = c == '-' ? St::Minus : (c == '0' ? St::Zero : St::Int);
        return push_char(static_cast<char>(c));
      case 't':
        state = St::T1;
        return true;
      case 'f':
        state = St::F1;
        return true;
      case 'n':
        state = St::N1;
        return true;
      // handled separates "no value starts with this" from a failure already recorded, such as
      // kDeep, which the caller would otherwise overwrite with kChar.
      default:
        *handled = false;
        return false;
    }
  }

  bool literal(int32_t type) {
    // Set before attach: if attach runs out of memory it sets Failed, and the opposite order would
    // wipe that out. string_char and escape_char keep the same order.
    state = St::Ok;
    return attach(jp::new_node(type));
  }

  // After a value: blanks, a comment, a comma or a closer.
  bool after_value(int c) {
    if (is_blank(c)) {
      // Blanks after a number join its token until the next delimiter; deliver_number has to allow
      // for them.
      if (pending != Pending::None) return push_char(static_cast<char>(c));
      return true;
    }
    switch (c) {
      case '/':
        if (!deliver_number()) return false;
        begin_comment(St::Ok);
        return true;
      case ',':
        if (modes[top] == Mode::Done) return fail(kChar);
        if (!deliver_number()) return false;
        // Neither Va nor Ke accepts a closer, so a trailing comma is an error: "[1,]" fails with
        // kChar and an object's ",}" with kKey.
        state = modes[top] == Mode::Array ? St::Va : St::Ke;
        return true;
      case ']':
      case '}': {
        const Mode m = c == ']' ? Mode::Array : Mode::Object;
        // Tested before the number is delivered, so a wrong closer reports kUnbalanced and builds
        // no node. close_level repeats the test for the empty containers that reach it directly.
        if (modes[top] != m) return fail(kUnbalanced);
        if (!deliver_number()) return false;
        return close_level(m);
      }
      default:
        return fail(kChar);
    }
  }

  // A number ends at a blank, a comma, a closer or (where allowed) a comment.
  bool number_end(int c, bool comment_allowed) {
    if (is_blank(c) || c == ',' || c == ']' || c == '}' || (c == '/' && comment_allowed)) {
      // The character that ends the number also has a meaning of its own, so it is passed on to
      // after_value, which delivers the number.
      state = St::Ok;
      return after_value(c);
    }
    return fail(kNumber);
  }

  bool string_char(int c) {
    if (c == '"') {
      state = key_string ? St::Co : St::Ok;
      return deliver_string();
    }
    if (c == '\\') {
      state = St::Esc;
      return true;
    }
    // Raw control characters must be escaped. Bytes from 0x80 up go into the token unchanged.
    if (c < 0x20) return fail(kChar);
    return push_char(static_cast<char>(c));
  }

  bool escape_char(int c) {
    char out = 0;
    switch (c) {
      case '"':
        out = '"';
        break;
      case '\\':
        out = '\\';
        break;
      case '/':
        out = '/';
        break;
      case 'b':
        out = '\b';
        break;
      case 'f':
        out = '\f';
        break;
      case 'n':
        out = '\n';
        break;
      case 'r':
        out = '\r';
        break;
      case 't':
        out = '\t';
        break;
      case 'u':
        code_point = 0;
        state = St::U1;
        return true;
      default:
        return fail(kEscape);
    }
    state = St::Str;
    return push_char(out);
  }

  bool unicode_digit(int c) {
    const int h = hex_value(c);
    if (h < 0) return fail(kUnicode);
    // Each digit shifts in four bits: "20AC" builds 0x2, 0x20, 0x20A, 0x20AC.
    code_point = (code_point << 4) | static_cast<uint32_t>(h);
    if (state != St::U4) {
      state = static_cast<St>(static_cast<int>(state) + 1);
      return true;
    }
    const uint32_t cp = code_point;
    const bool is_high = cp >= 0xD800 && cp <= 0xDBFF, is_low = cp >= 0xDC00 && cp <= 0xDFFF;
    if (high) {
      if (!is_low) return fail(kUnicode);
      // Example: D83D then DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      const uint32_t pair = 0x10000 + ((high - 0xD800) << 10) + (cp - 0xDC00);
      high = 0;
      state = St::Str;
      return push_code_point(pair);
    }
    if (is_low) return fail(kUnicode);
    if (is_high) {
      high = cp;
      state = St::Lo1;
      return true;
    }
    state = St::Str;
    return push_code_point(cp);
  }

  bool literal_char(int c, char want, St next) {
    if (c != want) return fail(kLiteral);
    state = next;
    return true;
  }

  // Consumes one character and returns false once the parse has failed. Everything needed between
  // calls lives in the members, so the text may arrive in pieces of any size.
  bool feed(int c) {
    switch (state) {
      case St::Go:
        if (is_blank(c)) return true;
        if (c == '/') return begin_comment(St::Go), true;
        if (c == '[') return open_level(Mode::Array);
        if (c == '{') return open_level(Mode::Object);
        return fail(c == ']' || c == '}' ? kUnbalanced : kChar);
      case St::Ar: {
        if (is_blank(c)) return true;
        if (c == '/') return begin_comment(St::Ar), true;
        if (c == ']') return close_level(Mode::Array);
        if (c == '}') return fail(kUnbalanced);
        bool handled = false;
        const bool ok = value_start(c, &handled);
        return handled ? ok : fail(kChar);
      }
      // Differs from Ar in refusing ']', since a value is owed here.
      case St::Va: {
        if (is_blank(c)) return true;
        if (c == '/') return begin_comment(St::Va), true;
        bool handled = false;
        const bool ok = value_start(c, &handled);
        return handled ? ok : fail(kChar);
      }
      case St::Ob:
      case St::Ke:
        if (is_blank(c)) return true;
        // Passes the current state rather than a fixed one: after a comma the comment must return
        // to Ke, where '}' is still refused.
        if (c == '/') return begin_comment(state), true;
        if (c == '}' && state == St::Ob) return close_level(Mode::Object);
        if (c == '"') {
          key_string = true;
          start_token();
          state = St::Str;
          return true;
        }
        return fail(kKey);
      case St::Co:
        if (is_blank(c)) return true;
        if (c == '/') return begin_comment(St::Co), true;
        if (c == ':') {
          state = St::Va;
          return true;
        }
        return fail(kColon);
      case St::Ok:
        return after_value(c);
      case St::Str:
        return string_char(c);
      case St::Esc:
        return escape_char(c);
      case St::U1:
      case St::U2:
      case St::U3:
      case St::U4:
        return unicode_digit(c);
      case St::Lo1:
        return c == '\\' ? (state = St::Lo2, true) : fail(kUnicode);
      case St::Lo2:
        if (c != 'u') return fail(kUnicode);
        code_point = 0;
        state = St::U1;
        return true;
      case St::Minus:
        if (c == '0' || is_digit(c)) {
          state = c == '0' ? St::Zero : St::Int;
          return push_char(static_cast<char>(c));
        }
        return fail(kNumber);
      case St::Zero:
        if (c == '.') {
          pending = Pending::Float;
          state = St::Point;
          return push_char('.');
        }
        return number_end(c, true);
      case St::Int:
        if (is_digit(c)) return push_char(static_cast<char>(c));
        if (c == '.' || c == 'e' || c == 'E') {
          // Only the kind changes. The digits so far stay in token, and the whole number is later
          // kept as text in a type 9 node.
          pending = Pending::Float;
          state = c == '.' ? St::Point : St::Exp;
          return push_char(static_cast<char>(c));
        }
        return number_end(c, true);
      case St::Point:
      case St::Frac:
        if (is_digit(c)) {
          state = St::Frac;
          return push_char(static_cast<char>(c));
        }
        if (c == 'e' || c == 'E') {
          state = St::Exp;
          return push_char(static_cast<char>(c));
        }
        // "1." may end at a blank, comma or closer, but a '/' straight after the point is refused,
        // while "1.5/" may open a comment.
        return number_end(c, state == St::Frac);
      case St::Exp:
        if (c == '+' || c == '-') {
          state = St::ExpSign;
          return push_char(static_cast<char>(c));
        }
        [[fallthrough]];
      case St::ExpSign:
        if (!is_digit(c)) return fail(kNumber);
        state = St::ExpDig;
        return push_char(static_cast<char>(c));
      case St::ExpDig:
        if (is_digit(c)) return push_char(static_cast<char>(c));
        // A comment may not touch the exponent: "1e5/" fails, but "1e5 /" passes because the blank
        // has already moved the state to Ok.
        return number_end(c, false);
      case St::T1:
        return literal_char(c, 'r', St::T2);
      case St::T2:
        return literal_char(c, 'u', St::T3);
      case St::F1:
        return literal_char(c, 'a', St::F2);
      case St::F2:
        return literal_char(c, 'l', St::F3);
      case St::F3:
        return literal_char(c, 's', St::F4);
      case St::N1:
        return literal_char(c, 'u', St::N2);
      case St::N2:
        return literal_char(c, 'l', St::N3);
      case St::T3:
      case St::F4:
      case St::N3: {
        // Type 1 is true, 0 is false and 2 is null, as the printer writes them.
        const int32_t type = state == St::T3 ? 1 : (state == St::F4 ? 0 : 2);
        const char last = state == St::T3 ? 'e' : (state == St::F4 ? 'e' : 'l');
        if (c == last) return literal(type);
        // A comment here ends the literal as if its last letter had come.
        if (c == '/') {
          if (!literal(type)) return false;
          begin_comment(St::Ok);
          return true;
        }
        return fail(kLiteral);
      }
      case St::C1:
        if (c != '*') return fail(kChar);
        state = St::C2;
        return true;
      case St::C2:
        if (c == '*') state = St::C3;
        return true;
      case St::C3:
        if (c == '/') state = saved;
        else if (c != '*') state = St::C2;
        return true;
      case St::Closed:
        return fail(kChar);
      case St::Failed:
        return false;
    }
    return fail(kChar);
  }

  // root is null here if JSONPARSE_terminou handed the tree over; otherwise a partial or unclaimed
  // tree is freed with the parser.
  ~JSONPARSE() {
    mem::release(token);
    jp::free_text(key);
    jp::destroy(root);
  }
};

JSONPARSE_API JSONPARSE* VR_STDCALL JSONPARSE_cria(void) {
  return guarded<JSONPARSE*>(nullptr, []() -> JSONPARSE* {
    void* place = mem::alloc(sizeof(JSONPARSE));
    if (!place) return nullptr;
    // Built in place in memory from mem::alloc, so it must be ended by an explicit destructor call
    // and mem::release, as JSONPARSE_destroi does, never by delete.
    auto* p = new (place) JSONPARSE;
    p->token = static_cast<char*>(mem::alloc(kTokenStart));
    if (!p->token) {
      p->~JSONPARSE();
      mem::release(place);
      return nullptr;
    }
    p->token_cap = kTokenStart;
    return p;
  });
}

JSONPARSE_API int VR_STDCALL JSONPARSE_tratou_caracter(JSONPARSE* p, int32_t caracter) {
  if (!p) return 0;
  return guarded(0, [&] {
    if (caracter < 0 || caracter > 255) return p->fail(kChar) ? 1 : 0;
    return p->feed(caracter) ? 1 : 0;
  });
}

JSONPARSE_API int VR_STDCALL JSONPARSE_terminou(JSONPARSE* p, VJSON** arvore) {
  if (!p) return 0;
  // Go counts as complete too: input of nothing but blanks and whole comments succeeds with a null
  // tree. An open comment does not, as its state is C1 to C3.
  const bool complete = (p->state == St::Go || p->state == St::Ok) && p->top == 0;
  if (!complete) {
    // Only the error code is set; the state stays, so feeding can go on. VJSON_parse_str_erro
    // relies on this by asking after every byte.
    p->error = kUnbalanced;
    return 0;
  }
  if (arvore) {
    *arvore = p->root;
    // Ownership passes to the caller; without this the destructor would free the caller's tree.
    // With a null arvore the parser keeps it.
    p->root = nullptr;
  }
  // Later characters are refused, and a second call returns 0.
  p->state = St::Closed;
  return 1;
}

JSONPARSE_API int VR_STDCALL JSONPARSE_pega_ultima_falha(const JSONPARSE* p) {
  return p ? p->error : -1;
}

JSONPARSE_API void VR_STDCALL JSONPARSE_destroi(JSONPARSE* p) {
  if (!p) return;
  p->~JSONPARSE();
  mem::release(p);
}

JSONPARSE_API VJSON* VR_STDCALL VJSON_parse_str_erro(const char* texto, int32_t* posicao,
                                                     int32_t* erro) {
  // Returns without writing posicao or erro. A successful parse leaves them untouched as well.
  if (!texto) return nullptr;
  JSONPARSE* p = JSONPARSE_cria();
  if (!p) {
    if (posicao) *posicao = 0;
    if (erro) *erro = kMemory;
    return nullptr;
  }
  VJSON* tree = nullptr;
  // Byte by byte, never past the byte that completes the value.
  for (int32_t i = 0; texto[i]; ++i) {
    // The cast matters where char is signed: a byte of 0x80 or more would turn negative and be
    // refused as out of range.
    if (!JSONPARSE_tratou_caracter(p, static_cast<unsigned char>(texto[i]))) {
      if (posicao) *posicao = i;
      // Read before JSONPARSE_terminou could replace it with kUnbalanced.
      if (erro) *erro = p->error;
      break;
    }
    // In "[1] x" this succeeds at the ']', so the rest is never looked at.
    if (JSONPARSE_terminou(p, &tree)) break;
    // Stops before ++i would overflow.
    if (i == INT32_MAX) break;
  }
  JSONPARSE_destroi(p);
  return tree;
}

JSONPARSE_API VJSON* VR_STDCALL VJSON_parse_string(const char* texto) {
  return VJSON_parse_str_erro(texto, nullptr, nullptr);
}
