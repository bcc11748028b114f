// The `bxlist` Lua library: hosts, automation objects, event handlers and
// the helpers that make fonts, pictures and colour schemes.
//
// Lua reports errors with longjmp, which must never cross a C++ frame that
// owns something. Every function Lua calls is therefore wrapped in Protect:
// the body throws C++ exceptions (ScriptError, or the platform's
// RuntimeError), Protect turns them into a Lua error once every C++ object
// of the body is gone. Lua code that the binding calls itself (event
// handlers, the pixel functions of bitmap and icon) runs under lua_pcall,
// and its error travels on as a ScriptError.
#include "hosts/script/lua_api.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

#include <lua.hpp>

#include "control/automation_table.h"  // the class identifier only
#include "ocx/exports.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/soft/soft_gdi.h"
#include "platform/host/font.h"
#include "platform/host/picture.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/variant.h"
#include "platform/soft/picture_objects.h"
#include "hosts/script/control_file_image.h"
#include "platform/soft/property_bag_file.h"

namespace bx::script {
namespace {

// ---------------------------------------------------------------------------
// Errors

// An error for the script. `positioned` messages already carry the place
// they come from (an error of a Lua handler); the others get the position of
// the Lua code that called into the binding.
struct ScriptError {
  // Pushed to Lua with its length, so a NUL byte inside does not end it.
  std::string message;
  bool positioned = false;
};

// Throws rather than calling lua_error, so the destructors between the failure and Protect run.
// Being noreturn, it can end a branch that would otherwise have to return a value.
[[noreturn]] void Fail(std::string message) { throw ScriptError{std::move(message), false}; }

// Builds "error N (text)" from the exception's own text, or from the default description of its
// code when that text is null or empty. With neither, just "error N" is left.
std::string RuntimeErrorText(const RuntimeError& e) {
  std::string text = "error " + std::to_string(e.number());
  const char* what = e.what();
  const char* standard = DefaultDescription(e.code());
  if (what && *what) {
    text += " (";
    text += what;
    text += ")";
  } else if (standard && *standard) {
    text += " (";
    text += standard;
    text += ")";
  }
  return text;
}

// Makes a lua_CFunction out of Body. Each handler leaves exactly one message on the Lua stack.
// Level 1 of luaL_where is the Lua code that called the binding, so the message starts with the
// script's file and line; a positioned message skips that, or it would carry two places.
template <int (*Body)(lua_State*)>
int Protect(lua_State* L) {
  try {
    return Body(L);
  } catch (const ScriptError& e) {
    if (e.positioned)
      lua_pushlstring(L, e.message.data(), e.message.size());
    else {
      luaL_where(L, 1);
      lua_pushlstring(L, e.message.data(), e.message.size());
      lua_concat(L, 2);
    }
  } catch (const RuntimeError& e) {
    luaL_where(L, 1);
    std::string text = RuntimeErrorText(e);
    lua_pushlstring(L, text.data(), text.size());
    lua_concat(L, 2);
  } catch (const std::exception& e) {
    luaL_where(L, 1);
    lua_pushstring(L, e.what());
    lua_concat(L, 2);
  }
  // Raised here, after the handlers, because lua_error does not return: inside a handler it would
  // jump over the exception object and the local text. By now the message lives on the Lua stack
  // alone.
  return lua_error(L);
}

// The text of a refused call: the member, then the status code by name.
std::string Refusal(const std::string& member, HResult hr, const ExcepInfo& excep) {
  std::string text = member + ": " + HResultName(hr);
  // A code without a name is shown as a number as well, for example "Count: unknown HRESULT
  // 0x80041234", so that it can still be looked up.
  if (std::strcmp(HResultName(hr), "unknown HRESULT") == 0) {
    char code[16];
    std::snprintf(code, sizeof code, " 0x%08X", static_cast<unsigned>(hr));
    text += code;
  }
  // For this code the details are in excep rather than in the status itself, so its number and
  // description are added.
  if (hr == kDispEException) {
    text += ": error " + std::to_string(excep.number);
    if (!excep.description.empty()) text += " (" + excep.description + ")";
  }
  return text;
}

const char* TypeNameAt(lua_State* L, int index) { return luaL_typename(L, index); }

// ---------------------------------------------------------------------------
// Arguments, checked without raising Lua errors

std::int64_t IntArg(lua_State* L, int index, const char* function, const char* what) {
  // lua_tointegerx also converts strings, so "12" would pass; the type test refuses it. A float
  // with a whole value such as 3.0 is accepted, while 3.5 leaves ok at 0.
  int ok = 0;
  lua_Integer v = lua_tointegerx(L, index, &ok);
  if (!ok || lua_type(L, index) == LUA_TSTRING)
    Fail(std::string(function) + ": " + what + " must be an integer (got " +
         TypeNameAt(L, index) + ")");
  return v;
}

// Both bounds are inclusive. Callers rely on the range when they cast the result to a narrower
// type, so the bounds must fit the type they cast to.
std::int64_t IntArgIn(lua_State* L, int index, const char* function, const char* what,
                      std::int64_t lo, std::int64_t hi) {
  std::int64_t v = IntArg(L, index, function, what);
  if (v < lo || v > hi)
    Fail(std::string(function) + ": " + what + " " + std::to_string(v) + " is outside " +
         std::to_string(lo) + " ... " + std::to_string(hi));
  return v;
}

// Takes Lua numbers alone, not strings that look like one, and refuses NaN and infinities, so
// callers can compare and round the result without testing for them.
double NumArg(lua_State* L, int index, const char* function, const char* what) {
  if (lua_type(L, index) != LUA_TNUMBER)
    Fail(std::string(function) + ": " + what + " must be a number (got " +
         TypeNameAt(L, index) + ")");
  double v = lua_tonumber(L, index);
  if (!std::isfinite(v)) Fail(std::string(function) + ": " + what + " must be finite");
  return v;
}

std::string StrArg(lua_State* L, int index, const char* function, const char* what) {
  // The type is tested first because lua_tolstring turns a number on the stack into a string in
  // place, and a number would then pass as text.
  if (lua_type(L, index) != LUA_TSTRING)
    Fail(std::string(function) + ": " + what + " must be a string (got " +
         TypeNameAt(L, index) + ")");
  size_t len = 0;
  // The length comes from Lua, as a Lua string may hold NUL bytes; building the result from the
  // pointer alone would cut it at the first one.
  const char* s = lua_tolstring(L, index, &len);
  return std::string(s, len);
}

// A Lua string handed to the control: UTF-8, or refused. Replacing bad
// bytes would hand the control a text other than the one given, and the
// script would read back something else than it wrote.
BStr TextOf(std::string_view bytes, const std::string& context) {
  // The conversion is tried on the whole text first. Only when it fails does the loop below walk
  // the code points again, to find the place that the message names.
  BStr out;
  if (TryToBStr(bytes, out)) return out;
  std::size_t at = 0;
  char32_t c;
  while (at < bytes.size() && NextCodePoint(bytes, at, c)) {
  }
  char buf[64];
  // The bounds test covers a walk that reached the end of the text, where there is no byte left to
  // read; 0 is shown then.
  std::snprintf(buf, sizeof buf, "byte 0x%02X at offset %zu",
                at < bytes.size() ? static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) : 0u,
                at);
  Fail(context + ": the text is not valid UTF-8 (" + buf +
       ")");
}

// A path in a message: quoted, with bytes that would hide the rest of the
// message (NUL, line ends, other control characters) written as escapes.
std::string QuotePath(std::string_view path) {
  std::string out = "\"";
  for (char c : path) {
    // char may be signed. Without this cast a byte of 0x80 and above could be negative and match u
    // < 0x20, and UTF-8 names would come out as escapes.
    const auto u = static_cast<unsigned char>(c);
    if (u == 0) out += "\\0";
    else if (c == '\n') out += "\\n";
    else if (c == '"' || c == '\\') out += std::string("\\") + c;
    else if (u < 0x20 || u == 0x7F) {
      // Room for a backslash, x, two digits and the ending NUL: a tab becomes \x09.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else out += c;
  }
  return out + "\"";
}

// The system names files by NUL-terminated text: a path holding a NUL byte
// would name another file than the one given, so it is refused.
void CheckPath(const std::string& path, const char* function, const char* what) {
  // The search works on the string's own length, so it sees bytes that a C string function would
  // stop at.
  if (path.find('\0') != std::string::npos)
    Fail(std::string(function) + ": the " + what + " " + QuotePath(path) +
         " holds a NUL byte, which no file name can");
}

// Path arguments of the script functions come through here, so the type test and the NUL test go
// together before the system sees the name. The bag path of bxlist.host is read from a table field
// and calls CheckPath itself.
std::string PathArg(lua_State* L, int index, const char* function) {
  std::string path = StrArg(L, index, function, "path");
  CheckPath(path, function, "path");
  return path;
}

// ---------------------------------------------------------------------------
// Registry keys and metatable names

constexpr const char* kObjectMeta = "bxlist.object";
// The metatable names double as type tags: luaL_testudata compares a userdata's metatable with the
// one registered under the name. They share the registry with the three value keys below, so no
// two of these strings may be equal.
constexpr const char* kIndexedMeta = "bxlist.indexed";
constexpr const char* kRefMeta = "bxlist.ref";
constexpr const char* kVarMeta = "bxlist.var";
constexpr const char* kHostMeta = "bxlist.host";
constexpr const char* kNullMeta = "bxlist.null";
constexpr const char* kEmptyMeta = "bxlist.empty";
constexpr const char* kNullKey = "bxlist.null.value";
constexpr const char* kEmptyKey = "bxlist.empty.value";
constexpr const char* kContextKey = "bxlist.context";

struct HostState;

// What the library keeps per Lua state.
struct Context {
  const ControlFile* file = nullptr;
  HostHooks hooks;
};

// The pointer is into a userdata that the registry keeps alive until the state closes, so the
// reference may be held that long. HostState does so with its hooks.
Context& GetContext(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kContextKey);
  auto* context = static_cast<Context*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (!context) Fail("the bxlist library is not open in this state");
  return *context;
}

// Leaves the new userdata on the stack and returns a pointer into it, which holds for as long as
// Lua can reach the userdata. Lua does not move userdata, so addresses inside the box stay good
// too.
template <class T>
T* NewBox(lua_State* L, const char* meta, int user_values = 0) {
  void* memory = lua_newuserdatauv(L, sizeof(T), user_values);
  T* box = new (memory) T();
  // Set after the constructor has run: from here on the collector calls __gc, and that would
  // destroy a T that does not exist yet if the metatable came first.
  luaL_setmetatable(L, meta);
  return box;
}

// Runs the destructor in place and frees nothing, since the memory belongs to Lua. T must be the
// type NewBox made for the same metatable.
template <class T>
int CollectBox(lua_State* L) {
  // The metatable is known to be right: only Lua's collector calls this.
  static_cast<T*>(lua_touserdata(L, 1))->~T();
  return 0;
}

// ---------------------------------------------------------------------------
// Hosts

struct HostState {
  // Used for events that arrive while no drive runs, and for releasing the handler table.
  lua_State* L = nullptr;
  const ControlFile* file = nullptr;
  // Points into the Context userdata of the state, which has to outlive this object because the
  // destructor still calls the ending hook.
  const HostHooks* hooks = nullptr;
  std::unique_ptr<soft::SoftContainer> container;
  // Released before the container it is sited in; see the destructor.
  std::shared_ptr<IUserControlObject> control;
  ObjectRef automation;
  int handlers_ref = LUA_NOREF;  // a table: lower-case event name -> function
  // Filled by OnEvent whether or not a handler is set, and emptied by host:events.
  std::vector<std::string> log;
  std::optional<std::string> pending;  // the first error of a handler, not yet reported
  // Zero means that no script call is waiting for the container, which decides where OnEvent sends
  // a handler's error.
  int depth = 0;                       // how deep the script is inside the container
  lua_State* active = nullptr;         // the Lua thread of the innermost drive
  // Set before the container is told to end, so handlers that run during the ending already find
  // the host refused.
  bool terminated = false;
  // Set by the destructor alone. Unlike terminated, it also stops the log and the handlers.
  bool closing = false;
  // The bag the host was made from: saving writes it again, with only the
  // control's own values replaced.
  std::optional<soft::PropertyBagFile> loaded_bag;

  // Runs when the last owner lets go: the host's userdata, the box of its control object, or an
  // indexed property taken from it. The event callbacks are cut first, because Terminate may raise
  // events and no Lua code may run from a destructor called by the collector.
  ~HostState() {
    closing = true;
    if (container) {
      container->on_event = nullptr;
      container->on_message = nullptr;
      if (!terminated) {
        // The hook gets the container while it is still whole. A host that host:terminate has
        // ended skips this block, so the hook and Terminate run once.
        if (hooks && hooks->ending) hooks->ending(*container);
        container->Terminate();
      }
    }
    // The order matters: the references to the control go first and the container last, as the
    // control was made with a reference to that container.
    automation.reset();
    control.reset();
    container.reset();
    if (L && handlers_ref != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, handlers_ref);
  }

  void OnEvent(DispId id, std::span<Variant> args);
};

// Shared, because the control's automation object keeps the same state. A script may drop the host
// and go on using host.control.
struct HostBox {
  std::shared_ptr<HostState> state;
};

// Runs `body` as a drive of the host's container: handler errors that come
// up while it runs are reported once it returns.
// Handlers run on `L`, the Lua thread that drives (a coroutine, maybe).
template <class Body>
void Drive(HostState* host, lua_State* L, Body&& body) {
  // Objects such as fonts belong to no host; there is no depth to count for them and no pending
  // error to collect.
  if (!host) {
    body();
    return;
  }
  // Restores the counters in a destructor, so they are right again when body throws. Drives nest:
  // a handler that calls the control starts an inner drive, and the outer thread must be active
  // again after it.
  struct Depth {
    HostState* h;
    lua_State* previous;
    ~Depth() {
      --h->depth;
      h->active = previous;
    }
  } depth{host, host->active};
  ++host->depth;
  host->active = L;
  body();
  // Taken out before the throw, so the error is reported once. Inside a handler this throw ends
  // the handler's own call, OnEvent catches it through lua_pcall, and the outer drive reports it
  // in turn.
  if (host->pending) {
    std::string message = std::move(*host->pending);
    host->pending.reset();
    throw ScriptError{std::move(message), true};
  }
}

// ---------------------------------------------------------------------------
// Values: Lua <-> automation

struct ObjectBox {
  // Each push makes a new box, so two boxes may hold the same object; ObjectEq compares this field
  // for that reason.
  ObjectRef object;
  std::shared_ptr<HostState> host;  // set for the control's own object
};

// What obj.Name gives for a property that needs an index: it remembers the object and the member
// until [i] or (i) follows. The owner is a full copy, so the host's state stays alive although the
// script kept just this value.
struct IndexedBox {
  ObjectBox owner;
  DispId id = 0;
  std::string name;
};

// An argument of a running event. The slot points into the caller's argument span, which is gone
// once the event returns, so alive must be tested before each use of slot.
struct RefBox {
  Variant* slot = nullptr;
  // One flag is shared by all the arguments of an event, and OnEvent clears it once.
  std::shared_ptr<bool> alive;
  std::string name;
};

// A variable of the script that a call may pass by reference (bxlist.ref).
struct VarBox {
  // ToVariant hands out the address of this field, so the box must stay reachable for Lua while
  // the call runs. It does, as it sits on the caller's stack, directly or in a table there.
  Variant value;
};

// Pushes the one userdata made for Null when the library was opened. As it is the same object each
// time, a script can test with v == bxlist.null.
void PushNull(lua_State* L) { lua_getfield(L, LUA_REGISTRYINDEX, kNullKey); }
void PushEmpty(lua_State* L) { lua_getfield(L, LUA_REGISTRYINDEX, kEmptyKey); }

// A null reference becomes nil, so a property holding no object can be tested in the usual Lua
// way. host is given for the control's own object; other objects go without, and calls on them are
// then not refused after the host has ended.
void PushObject(lua_State* L, ObjectRef object, std::shared_ptr<HostState> host = {}) {
  if (!object) {
    lua_pushnil(L);
    return;
  }
  ObjectBox* box = NewBox<ObjectBox>(L, kObjectMeta);
  box->object = std::move(object);
  box->host = std::move(host);
}

// A float as the shortest decimal that reads back as the same float, so
// that 1.1 stored in a 32-bit float comes back as 1.1.
double WidenSingle(Single f) {
  if (!std::isfinite(f)) return f;
  char buf[64];
  // Nine significant digits are enough to tell any two 32-bit floats apart, so the loop finds a
  // match by then.
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(f));
    double back = std::strtod(buf, nullptr);
    if (static_cast<Single>(back) == f) return back;
  }
  return f;
}

// Declared ahead because arrays hold values and values may be arrays: PushArray and PushValue call
// each other.
void PushValue(lua_State* L, const Variant& value);

// Leaves one table with the elements from index 1 on; a null array gives an empty table. An Empty
// element is stored as bxlist.empty, which is not nil and so leaves no hole.
void PushArray(lua_State* L, const Variant::Array& array) {
  lua_createtable(L, array ? static_cast<int>(array->size()) : 0, 0);
  if (!array) return;
  for (size_t i = 0; i < array->size(); ++i) {
    PushValue(L, (*array)[i]);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
}

void PushValue(lua_State* L, const Variant& value) {
  // Deref takes off by-reference forms first. The copy is held in v, because visit hands out
  // references into its storage.
  Variant v = value.Deref();
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // The branches are chosen at compile time by the exact stored type. Empty and Null become
        // two distinct marker values instead of nil, so a script can tell them apart and hand them
        // back unchanged.
        if constexpr (std::is_same_v<T, std::monostate>) PushEmpty(L);
        else if constexpr (std::is_same_v<T, Integer> || std::is_same_v<T, Long>)
          lua_pushinteger(L, x);
        else if constexpr (std::is_same_v<T, Single>) lua_pushnumber(L, WidenSingle(x));
        else if constexpr (std::is_same_v<T, Double>) lua_pushnumber(L, x);
        else if constexpr (std::is_same_v<T, BStr>) {
          std::string s = ToUtf8(x);
          lua_pushlstring(L, s.data(), s.size());
        } else if constexpr (std::is_same_v<T, ObjectRef>) PushObject(L, x);
        else if constexpr (std::is_same_v<T, Variant::Null>) PushNull(L);
        else if constexpr (std::is_same_v<T, Variant::ErrorValue>) {
          // The code for a parameter that was left out becomes nil, the mirror of NilAs::Missing
          // in ToVariant. Other error values show their number.
          if (x.scode == kDispEParamNotFound) lua_pushnil(L);
          else lua_pushinteger(L, x.scode);
        } else if constexpr (std::is_same_v<T, Variant::BoolValue>)
          lua_pushboolean(L, IsTrue(x.value));
        else if constexpr (std::is_same_v<T, Variant::Array>) PushArray(L, x);
        else lua_pushnil(L);  // by-reference forms were taken off by Deref
      },
      v.storage());
}

// What nil stands for depends on the place: an argument of a call counts as left out, while a
// value being stored or an element of a table counts as Empty.
enum class NilAs { Missing, Empty };

// Turns one Lua value into a Variant, or throws a ScriptError that starts with context. The Lua
// stack is left as it was on success. depth counts the tables around the value and is passed by
// the recursive call alone.
Variant ToVariant(lua_State* L, int index, const std::string& context, NilAs nil_as,
                  int depth = 0) {
  // Made absolute, because the table branch pushes elements and a negative index would then mean
  // another slot.
  index = lua_absindex(L, index);
  switch (lua_type(L, index)) {
    case LUA_TNIL:
    case LUA_TNONE:
      return nil_as == NilAs::Missing ? Variant::Missing() : Variant();
    case LUA_TBOOLEAN:
      return Variant::FromBool(lua_toboolean(L, index));
    case LUA_TNUMBER: {
      // Whole numbers take the narrowest type that holds them: 100 becomes an Integer, 40000 a
      // Long and 0x100000000 a Double. A Lua float such as 3.0 is not an integer here and becomes
      // a Double.
      if (lua_isinteger(L, index)) {
        lua_Integer i = lua_tointeger(L, index);
        if (i >= std::numeric_limits<Integer>::min() && i <= std::numeric_limits<Integer>::max())
          return Variant(static_cast<Integer>(i));
        if (i >= std::numeric_limits<Long>::min() && i <= std::numeric_limits<Long>::max())
          return Variant(static_cast<Long>(i));
        // 0x80000000 ... 0xFFFFFFFF: the 32-bit value with the same bits, so
        // that colours written in hex (0x80000005, a system colour) pass the
        // way a 32-bit literal &H80000005& does.
        if (i > 0 && i <= 0xFFFFFFFFLL)
          return Variant(static_cast<Long>(static_cast<std::uint32_t>(i)));
        // Whole numbers beyond 32 bits; above 2^53 a double can no longer hold each of them
        // exactly.
        return Variant(static_cast<Double>(i));
      }
      return Variant(static_cast<Double>(lua_tonumber(L, index)));
    }
    case LUA_TSTRING: {
      size_t len = 0;
      const char* s = lua_tolstring(L, index, &len);
      return Variant(TextOf(std::string_view(s, len), context));
    }
    case LUA_TUSERDATA: {
      // A userdata is recognised by its metatable. One that matches none of ours leaves the switch
      // and gets the general refusal at the end.
      if (auto* box = static_cast<ObjectBox*>(luaL_testudata(L, index, kObjectMeta)))
        return Variant(box->object);
      if (luaL_testudata(L, index, kNullMeta)) return Variant::NullValue();
      if (luaL_testudata(L, index, kEmptyMeta)) return Variant();
      if (auto* ref = static_cast<RefBox*>(luaL_testudata(L, index, kRefMeta))) {
        // The flag is read before the slot. A script may have stored the argument in a global and
        // use it long after the event, when slot points to nothing.
        if (!ref->alive || !*ref->alive)
          Fail(context + ": the event argument " + ref->name + " is no longer valid");
        // Passes the present value and not the reference, so a member called with it cannot change
        // the event's argument.
        return ref->slot->Deref();
      }
      // Passed as a reference to the box's own field; what the member stores there shows in .value
      // afterwards.
      if (auto* var = static_cast<VarBox*>(luaL_testudata(L, index, kVarMeta)))
        return Variant(Variant::RefVariant{&var->value});
      // Reached when a script writes obj.Name for a property that needs an index and uses the
      // result as a value. The message says what to write instead.
      if (auto* indexed = static_cast<IndexedBox*>(luaL_testudata(L, index, kIndexedMeta)))
        Fail(context + ": " + indexed->name + " takes an index; write " + indexed->name +
             "[i]");
      break;
    }
    case LUA_TTABLE: {
      // A table that contains itself would recurse without end; the limit turns that into an
      // error. The outermost table has depth 0, so 17 levels pass and the 18th is refused.
      if (depth > 16) Fail(context + ": tables nested too deeply");
      auto array = std::make_shared<std::vector<Variant>>();
      // Just the sequence 1 to n is read, raw and without metamethods; named fields are not looked
      // at.
      lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, index));
      for (lua_Integer i = 1; i <= n; ++i) {
        lua_rawgeti(L, index, i);
        // Elements use NilAs::Empty, so a nil inside the sequence keeps its place and later
        // elements do not move up.
        array->push_back(ToVariant(L, -1, context, NilAs::Empty, depth + 1));
        lua_pop(L, 1);
      }
      return Variant(std::move(array));
    }
    default:
      break;
  }
  Fail(context + ": a " + std::string(TypeNameAt(L, index)) + " has no automation value");
}

bool IsObjectValue(lua_State* L, int index) {
  return luaL_testudata(L, index, kObjectMeta) != nullptr;
}

// ---------------------------------------------------------------------------
// Automation objects

void CheckUsable(const ObjectBox& box, const std::string& member) {
  if (box.host && box.host->terminated)
    Fail(member + ": the host has been terminated; its control is gone");
}

// The common path of method calls and of property reads and writes; kind says which. An error of
// an event handler is thrown by Drive and so comes before a refusal in hr, which is looked at once
// Drive has returned.
Variant Call(lua_State* L, const ObjectBox& box, DispId id, std::uint16_t kind, std::vector<Variant>& args,
             const std::string& member) {
  CheckUsable(box, member);
  Variant result;
  ExcepInfo excep;
  HResult hr = S_OK_;
  ObjectRef keep = box.object;  // the call may drop the script's own reference
  // hr is set inside the lambda because Drive returns nothing. The host may be null here, and
  // Drive then just runs the call.
  Drive(box.host.get(), L, [&] { hr = keep->Invoke(id, kind, args, &result, &excep); });
  if (!Succeeded(hr)) Fail(Refusal(member, hr, excep));
  return result;
}

// Asks the object for the id of the name as the script wrote it. An unknown name fails here with
// the object's own status code, before any member runs.
DispId Lookup(const ObjectBox& box, const std::string& member) {
  CheckUsable(box, member);
  DispId id = kDispIdUnknown;
  HResult hr = box.object->GetIDsOfNames(ToBStr(member), id);
  if (!Succeeded(hr)) Fail(Refusal(member, hr, ExcepInfo{}));
  return id;
}

// Null when the object has no type description or does not list the id. ObjectIndex then has to
// find out by trying.
const MemberDesc* Describe(const ObjectBox& box, DispId id) {
  const InterfaceDesc* info = box.object->TypeInfo();
  return info ? info->Find(id) : nullptr;
}

// One required parameter is enough. A property whose parameters are all optional is read at once
// by obj.Name.
bool TakesIndex(const MemberDesc& member) {
  return std::any_of(member.params.begin(), member.params.end(),
                     [](const ParamDesc& p) { return !p.optional; });
}

// The display name of a member: as the type description spells it.
std::string MemberName(const MemberDesc* desc, const std::string& asked) {
  return desc ? std::string(desc->name) : asked;
}

// The closure that obj.Name gives for a method. Its three upvalues are the object's userdata, the
// member id and the name for messages, in the order PushMethod pushes them. The first one also
// keeps the box alive while the script holds the function.
int MethodCall(lua_State* L) {
  auto* box = static_cast<ObjectBox*>(lua_touserdata(L, lua_upvalueindex(1)));
  DispId id = static_cast<DispId>(lua_tointeger(L, lua_upvalueindex(2)));
  std::string name = lua_tostring(L, lua_upvalueindex(3));
  int first = 1;
  // obj:Name(...) passes the object itself first; obj.Name(...) does not.
  if (lua_gettop(L) >= 1 && lua_rawequal(L, 1, lua_upvalueindex(1))) first = 2;
  std::vector<Variant> args;
  for (int i = first; i <= lua_gettop(L); ++i)
    args.push_back(ToVariant(L, i, name, NilAs::Missing));
  Variant result = Call(L, *box, id, kInvokeMethod, args, name);
  // Empty is what a member without a result leaves behind, so the call gives no value to Lua
  // instead of bxlist.empty.
  if (result.is_empty()) return 0;
  PushValue(L, result);
  return 1;
}

// Pushes one closure over the userdata at object_index. That index is read before anything else is
// pushed, so a negative one works too.
void PushMethod(lua_State* L, int object_index, DispId id, const std::string& name) {
  lua_pushvalue(L, object_index);
  lua_pushinteger(L, id);
  lua_pushlstring(L, name.data(), name.size());
  lua_pushcclosure(L, Protect<MethodCall>, 3);
}

// The member name of obj[key], which must be a string.
std::string MemberKey(lua_State* L, const ObjectBox& box) {
  if (lua_type(L, 2) != LUA_TSTRING)
    Fail(ToUtf8(box.object->TypeName()) + ": member names are strings (got " +
         TypeNameAt(L, 2) + ")");
  return lua_tostring(L, 2);
}

// __index of an automation object. A method gives a function, a property with a required parameter
// gives an IndexedBox, and another described member is read at once. Nothing is cached in Lua, so
// each access looks the name up again.
int ObjectIndex(lua_State* L) {
  auto* box = static_cast<ObjectBox*>(luaL_checkudata(L, 1, kObjectMeta));
  std::string asked = MemberKey(L, *box);
  DispId id = Lookup(*box, asked);
  const MemberDesc* desc = Describe(*box, id);
  std::string name = MemberName(desc, asked);
  if (desc && desc->kind == MemberKind::Method) {
    PushMethod(L, 1, id, name);
    return 1;
  }
  if (desc && desc->kind == MemberKind::Property && TakesIndex(*desc)) {
    IndexedBox* indexed = NewBox<IndexedBox>(L, kIndexedMeta);
    // Copies the box, its share in the host included, so the value does not depend on the userdata
    // at stack index 1.
    indexed->owner = *box;
    indexed->id = id;
    indexed->name = name;
    return 1;
  }
  if (!desc) {
    // No description: a property read, or else a method to call.
    CheckUsable(*box, name);
    Variant result;
    ExcepInfo excep;
    HResult hr = S_OK_;
    std::vector<Variant> none;
    // Holds a second reference during the call, as Call does: a handler may drop the script's last
    // one.
    ObjectRef keep = box->object;
    // Call is not used here because it turns a failed status into an error, and this code needs
    // the status to tell a method from a failing property.
    Drive(box->host.get(), L,
          [&] { hr = keep->Invoke(id, kInvokePropertyGet, none, &result, &excep); });
    // These three codes mean that the member exists but cannot be read without arguments, so it is
    // handed out as a function. Other failures are errors of the read itself.
    if (hr == kDispEMemberNotFound || hr == kDispEBadParamCount ||
        hr == kDispEParamNotOptional) {
      PushMethod(L, 1, id, name);
      return 1;
    }
    if (!Succeeded(hr)) Fail(Refusal(name, hr, excep));
    PushValue(L, result);
    return 1;
  }
  std::vector<Variant> none;
  PushValue(L, Call(L, *box, id, kInvokePropertyGet, none, name));
  return 1;
}

// __newindex of an automation object, called with the object, the key and the value. The value is
// converted before the put; nil is stored as Empty and does not count as a missing argument.
int ObjectNewIndex(lua_State* L) {
  auto* box = static_cast<ObjectBox*>(luaL_checkudata(L, 1, kObjectMeta));
  std::string asked = MemberKey(L, *box);
  DispId id = Lookup(*box, asked);
  std::string name = MemberName(Describe(*box, id), asked);
  std::vector<Variant> args;
  args.push_back(ToVariant(L, 3, name, NilAs::Empty));
  // An object is assigned by reference, other values by value. The choice looks at the Lua value,
  // so an event argument that holds an object goes the by-value way.
  Call(L, *box, id, IsObjectValue(L, 3) ? kInvokePropertyPutRef : kInvokePropertyPut, args, name);
  return 0;
}

int ObjectToString(lua_State* L) {
  auto* box = static_cast<ObjectBox*>(luaL_checkudata(L, 1, kObjectMeta));
  std::string name = ToUtf8(box->object->TypeName());
  lua_pushfstring(L, "%s: %p", name.c_str(), static_cast<void*>(box->object.get()));
  return 1;
}

// Needed because two reads of the same property give two userdata. Lua calls this for two values
// that are not the same userdata already; one of another type tests as null and gives false.
int ObjectEq(lua_State* L) {
  auto* a = static_cast<ObjectBox*>(luaL_testudata(L, 1, kObjectMeta));
  auto* b = static_cast<ObjectBox*>(luaL_testudata(L, 2, kObjectMeta));
  lua_pushboolean(L, a && b && a->object == b->object);
  return 1;
}

// obj.Name[i]: the object remembered in the box is read with this one index. The IndexedBox can be
// used again, and each use makes a new call.
int IndexedGet(lua_State* L) {
  auto* box = static_cast<IndexedBox*>(luaL_checkudata(L, 1, kIndexedMeta));
  std::vector<Variant> args;
  args.push_back(ToVariant(L, 2, box->name, NilAs::Missing));
  PushValue(L, Call(L, box->owner, box->id, kInvokePropertyGet, args, box->name));
  return 1;
}

// The index comes first and the value last in args, so the value takes the place after the
// property's own parameters.
int IndexedSet(lua_State* L) {
  auto* box = static_cast<IndexedBox*>(luaL_checkudata(L, 1, kIndexedMeta));
  std::vector<Variant> args;
  args.push_back(ToVariant(L, 2, box->name, NilAs::Missing));
  args.push_back(ToVariant(L, 3, box->name, NilAs::Empty));
  Call(L, box->owner, box->id, IsObjectValue(L, 3) ? kInvokePropertyPutRef : kInvokePropertyPut,
       args, box->name);
  return 0;
}

// obj.Name(i, ...) reads an indexed property with all its arguments.
int IndexedCall(lua_State* L) {
  auto* box = static_cast<IndexedBox*>(luaL_checkudata(L, 1, kIndexedMeta));
  std::vector<Variant> args;
  // Index 1 is the IndexedBox itself, which Lua passes to __call before the written arguments.
  for (int i = 2; i <= lua_gettop(L); ++i)
    args.push_back(ToVariant(L, i, box->name, NilAs::Missing));
  PushValue(L, Call(L, box->owner, box->id, kInvokePropertyGet, args, box->name));
  return 1;
}

int IndexedToString(lua_State* L) {
  auto* box = static_cast<IndexedBox*>(luaL_checkudata(L, 1, kIndexedMeta));
  lua_pushfstring(L, "indexed property %s", box->name.c_str());
  return 1;
}

// ---------------------------------------------------------------------------
// Event arguments passed by reference

int RefIndex(lua_State* L) {
  auto* ref = static_cast<RefBox*>(luaL_checkudata(L, 1, kRefMeta));
  // A key that is not a string becomes "", which matches neither field and ends in the error
  // below.
  std::string key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
  // The name is copied into the box, so it stays readable after the event; .value is refused then.
  if (key == "name") {
    lua_pushlstring(L, ref->name.data(), ref->name.size());
    return 1;
  }
  if (key != "value") Fail(ref->name + ": an event argument has only .value and .name");
  if (!*ref->alive) Fail(ref->name + ": the event has returned; its arguments are gone");
  PushValue(L, *ref->slot);
  return 1;
}

// Writes to an event argument, which is how a handler answers the control. The value goes to the
// place the control passed and can be read there when the event returns.
int RefNewIndex(lua_State* L) {
  auto* ref = static_cast<RefBox*>(luaL_checkudata(L, 1, kRefMeta));
  std::string key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
  if (key != "value") Fail(ref->name + ": only .value of an event argument can be written");
  if (!*ref->alive) Fail(ref->name + ": the event has returned; its arguments are gone");
  Variant value = ToVariant(L, 3, ref->name, NilAs::Empty);
  try {
    // A slot holding a reference is written through, so the variable behind it changes. A slot
    // that is by-reference by the description alone is replaced itself.
    if (ref->slot->is_ref()) ref->slot->AssignThroughRef(value);
    else *ref->slot = value;
  } catch (const RuntimeError& e) {
    // Rethrown with the argument's name in front, since the text of the exception does not say
    // which argument refused the value.
    Fail(ref->name + ": " + RuntimeErrorText(e));
  }
  return 0;
}

int RefToString(lua_State* L) {
  auto* ref = static_cast<RefBox*>(luaL_checkudata(L, 1, kRefMeta));
  // Qualified with bx::, because the Describe of this namespace takes an ObjectBox and hides the
  // one that describes a Variant. The flag is tested first, as the slot cannot be read after the
  // event.
  std::string text = *ref->alive ? bx::Describe(*ref->slot) : "(gone)";
  lua_pushfstring(L, "%s=%s", ref->name.c_str(), text.c_str());
  return 1;
}

// bxlist.ref([value]): a variable passed by reference; what the member
// stores into it shows in .value after the call.
int MakeRef(lua_State* L) {
  Variant initial = ToVariant(L, 1, "bxlist.ref", NilAs::Empty);
  // Refused before the box is made. With no argument at all, ToVariant has given Empty, which is a
  // valid start value.
  if (initial.type() == kVtArray) Fail("bxlist.ref: a variable holds one value, not a table");
  VarBox* box = NewBox<VarBox>(L, kVarMeta);
  box->value = std::move(initial);
  return 1;
}

// .value is the one field, and the key is tested as a string first because strcmp on a null
// lua_tostring would crash.
int VarIndex(lua_State* L) {
  auto* box = static_cast<VarBox*>(luaL_checkudata(L, 1, kVarMeta));
  if (lua_type(L, 2) != LUA_TSTRING || std::strcmp(lua_tostring(L, 2), "value") != 0)
    Fail("bxlist.ref: a variable has only .value");
  PushValue(L, box->value);
  return 1;
}

int VarNewIndex(lua_State* L) {
  auto* box = static_cast<VarBox*>(luaL_checkudata(L, 1, kVarMeta));
  if (lua_type(L, 2) != LUA_TSTRING || std::strcmp(lua_tostring(L, 2), "value") != 0)
    Fail("bxlist.ref: a variable has only .value");
  box->value = ToVariant(L, 3, "bxlist.ref", NilAs::Empty);
  return 0;
}

int VarToString(lua_State* L) {
  auto* box = static_cast<VarBox*>(luaL_checkudata(L, 1, kVarMeta));
  std::string text = "ref(" + bx::Describe(box->value) + ")";
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// Called by the container while the control raises an event, with C++ frames of the control below
// it. It therefore lets no handler error out: lua_pcall catches it, and it is kept for Drive or
// given to the host program.
void HostState::OnEvent(DispId id, std::span<Variant> args) {
  // During the destructor Lua is collecting or closing, so nothing may be logged or called.
  if (closing || !L) return;
  const TypeLibDesc& lib = file->control_class().TypeLib();
  const MemberDesc* desc = lib.source_interface ? lib.source_interface->Find(id) : nullptr;
  // An id that the type library does not list still gets a name, such as Event7, for the log.
  std::string name = desc ? std::string(desc->name) : "Event" + std::to_string(id);

  // The log shows the arguments as the control passed them, before any
  // handler had a chance to change them.
  std::string entry = name + "(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) entry += ",";
    entry += bx::Describe(args[i]);
  }
  entry += ")";
  log.push_back(std::move(entry));

  // Handlers run on the Lua thread that is driving the container (a
  // coroutine, maybe); outside any drive, where the host program itself
  // delivers input, on the main thread.
  lua_State* T = active ? active : L;
  if (handlers_ref == LUA_NOREF) return;
  // Whatever happens below, the stack goes back to this height; T may be in the middle of a call
  // of its own.
  int top = lua_gettop(T);
  // Space for the handler table, the function and one value per argument, with some to spare. The
  // container may be driven with little stack left, and pushing beyond it is not checked by Lua.
  if (!lua_checkstack(T, static_cast<int>(args.size()) + 8)) return;
  lua_rawgeti(T, LUA_REGISTRYINDEX, handlers_ref);
  // Folded in the same way as in HostOn; the two must agree, or a handler that was set would not
  // be found.
  std::string key = ToUtf8(FoldCase(ToBStr(name)));
  lua_getfield(T, -1, key.c_str());
  if (!lua_isfunction(T, -1)) {
    lua_settop(T, top);
    return;
  }
  // Made anew for each event, so references kept from an earlier event stay dead.
  auto alive = std::make_shared<bool>(true);
  int nargs = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    // An argument counts as by-reference when the value itself is a reference or when the event's
    // description says so. The handler gets a RefBox then, and a plain value otherwise.
    bool by_ref = args[i].is_ref() || (desc && i < desc->params.size() && desc->params[i].by_ref);
    // Arguments beyond the described ones are named by position from 1, as arg1 and so on.
    std::string pname = desc && i < desc->params.size() ? std::string(desc->params[i].name)
                                                         : "arg" + std::to_string(i + 1);
    if (by_ref) {
      RefBox* ref = NewBox<RefBox>(T, kRefMeta);
      ref->slot = &args[i];
      ref->alive = alive;
      ref->name = pname;
    } else {
      PushValue(T, args[i]);
    }
    ++nargs;
  }
  // Results are dropped, since answers travel through the RefBoxes. A plain lua_pcall has no
  // continuation, so a handler cannot yield out of the event. The flag is cleared right after it,
  // for success and failure alike, because args ends with this function.
  int status = lua_pcall(T, nargs, 0, 0);
  *alive = false;
  if (status != LUA_OK) {
    size_t len = 0;
    // luaL_tolstring gives a text for any error value, tables and nil included, where
    // lua_tolstring could return null.
    const char* message = luaL_tolstring(T, -1, &len);
    // Outside any call of the script (a window host delivering the user's
    // input) nobody would see the error later: the host program hears of it.
    if (depth == 0 && hooks && hooks->handler_error) hooks->handler_error(std::string(message, len));
    else if (!pending) pending = std::string(message, len);
  }
  lua_settop(T, top);
}

// ---------------------------------------------------------------------------
// The host object

HostState& CheckHost(lua_State* L, const char* function, bool need_live = true) {
  auto* box = static_cast<HostBox*>(luaL_testudata(L, 1, kHostMeta));
  if (!box || !box->state)
    Fail(std::string(function) + ": call it on a host, as host:" + (function + 5) + "(...)");
  if (need_live && box->state->terminated)
    Fail(std::string(function) + ": the host has been terminated");
  return *box->state;
}

soft::SoftContainer& Container(HostState& host) { return *host.container; }

// The range is that of Integer, so the cast keeps the value.
Integer ShortArg(lua_State* L, int index, const char* function, const char* what) {
  return static_cast<Integer>(IntArgIn(L, index, function, what, -32768, 32767));
}

// The pattern of the host methods: check the host, read and check the arguments, then act on the
// container inside Drive. A wrong argument thus fails before the container is touched, and an
// error of a handler comes out of the method that set it off.
int HostShow(lua_State* L) {
  HostState& h = CheckHost(L, "host:show");
  Drive(&h, L, [&] { h.container->Show(); });
  return 0;
}

int HostHide(lua_State* L) {
  HostState& h = CheckHost(L, "host:hide");
  Drive(&h, L, [&] { h.container->Hide(); });
  return 0;
}

int HostResize(lua_State* L) {
  HostState& h = CheckHost(L, "host:resize");
  // Zero is allowed, so a script can try a control with no area. The upper bound matches the one
  // in bxlist.host.
  int w = static_cast<int>(IntArgIn(L, 2, "host:resize", "width", 0, 32767));
  int ht = static_cast<int>(IntArgIn(L, 3, "host:resize", "height", 0, 32767));
  Drive(&h, L, [&] { h.container->Resize(w, ht); });
  return 0;
}

int HostTerminate(lua_State* L) {
  HostState& h = CheckHost(L, "host:terminate", false);
  // A second call does nothing and is no error, so a script can end a host without asking whether
  // it has ended.
  if (h.terminated) return 0;
  // Ending here would take the control away from under the event that is still running in it.
  if (h.depth > 0) Fail("host:terminate: a host cannot end while one of its events runs");
  // The hook runs first, while the container is still whole. The flag comes next, so that
  // Terminate's own events find the host ended; they are still logged and handled.
  if (h.hooks && h.hooks->ending) h.hooks->ending(*h.container);
  h.terminated = true;
  Drive(&h, L, [&] { h.container->Terminate(); });
  return 0;
}

int HostFocus(lua_State* L) {
  HostState& h = CheckHost(L, "host:focus");
  Drive(&h, L, [&] { h.container->FocusEnter(); });
  return 0;
}

int HostBlur(lua_State* L) {
  HostState& h = CheckHost(L, "host:blur");
  Drive(&h, L, [&] { h.container->FocusLeave(); });
  return 0;
}

int HostKey(lua_State* L) {
  HostState& h = CheckHost(L, "host:key");
  Integer code = ShortArg(L, 2, "host:key", "key code");
  // Without a third argument no shift key is down; nil counts the same.
  Integer shift = lua_isnoneornil(L, 3) ? Integer(0) : ShortArg(L, 3, "host:key", "shift");
  Drive(&h, L, [&] { h.container->Key(code, shift); });
  return 0;
}

int HostType(lua_State* L) {
  HostState& h = CheckHost(L, "host:type");
  // Converted before the drive, so a text that is not valid UTF-8 types nothing, not even its good
  // beginning.
  BStr text = TextOf(StrArg(L, 2, "host:type", "text"), "host:type");
  Drive(&h, L, [&] { h.container->Type(text); });
  return 0;
}

// Reads y from the slot after x, so the two are neighbours wherever the method's list puts them.
// Fractions are kept.
std::pair<double, double> PointArgs(lua_State* L, int index, const char* function) {
  return {NumArg(L, index, function, "x"), NumArg(L, index + 1, function, "y")};
}

int HostMouse(lua_State* L) {
  HostState& h = CheckHost(L, "host:mouse");
  std::string kind = StrArg(L, 2, "host:mouse", "kind");
  soft::MouseKind mk;
  // mk gets its value in one of three branches; the last one throws. The kinds are compared
  // exactly, in lower case.
  if (kind == "down") mk = soft::MouseKind::Down;
  else if (kind == "move") mk = soft::MouseKind::Move;
  else if (kind == "up") mk = soft::MouseKind::Up;
  else Fail("host:mouse: kind must be \"down\", \"move\" or \"up\" (got \"" + kind + "\")");
  Integer button = ShortArg(L, 3, "host:mouse", "button");
  Integer shift = ShortArg(L, 4, "host:mouse", "shift");
  auto [x, y] = PointArgs(L, 5, "host:mouse");
  Drive(&h, L, [&] { h.container->Mouse(mk, button, shift, x, y); });
  return 0;
}

int HostClick(lua_State* L) {
  HostState& h = CheckHost(L, "host:click");
  auto [x, y] = PointArgs(L, 2, "host:click");
  Drive(&h, L, [&] { h.container->Click(x, y); });
  return 0;
}

int HostDblClick(lua_State* L) {
  HostState& h = CheckHost(L, "host:dblclick");
  auto [x, y] = PointArgs(L, 2, "host:dblclick");
  Drive(&h, L, [&] { h.container->DblClick(x, y); });
  return 0;
}

int HostWheel(lua_State* L) {
  HostState& h = CheckHost(L, "host:wheel");
  auto [x, y] = PointArgs(L, 2, "host:wheel");
  int notches = static_cast<int>(IntArgIn(L, 4, "host:wheel", "notches", -1000, 1000));
  Drive(&h, L, [&] { h.container->Wheel(x, y, notches); });
  return 0;
}

int HostAdvance(lua_State* L) {
  HostState& h = CheckHost(L, "host:advance");
  // The bound is the largest Long, 2147483647, even where long has 64 bits; negative times are
  // refused.
  long ms = static_cast<long>(IntArgIn(L, 2, "host:advance", "milliseconds", 0,
                                       std::numeric_limits<Long>::max()));
  Drive(&h, L, [&] { h.container->Advance(ms); });
  return 0;
}

int HostNow(lua_State* L) {
  // Reads the clock alone, so it also works after the host has ended.
  HostState& h = CheckHost(L, "host:now", false);
  lua_pushinteger(L, static_cast<lua_Integer>(h.container->now_ms()));
  return 1;
}

int HostSave(lua_State* L) {
  HostState& h = CheckHost(L, "host:save");
  std::string path = PathArg(L, 2, "host:save");
  // Every section, comment and entry of the bag the host was made from is
  // kept; the control writes (or removes) only its own values.
  soft::PropertyBagFile bag = h.loaded_bag ? *h.loaded_bag : soft::PropertyBagFile();
  // The control writes into the bag in memory and the file is written after that. An error of the
  // control or of a handler therefore leaves the file on disk as it was.
  Drive(&h, L, [&] { h.container->WriteProperties(bag); });
  try {
    bag.Save(path);
  } catch (const std::exception& e) {
    Fail(std::string("host:save: ") + e.what());
  }
  return 0;
}

// The far edges are outside: in a width of 100, x may be 0 to 99. An area without width or height
// refuses each point.
void CheckPoint(int x, int y, int width, int height, const char* function, const char* area) {
  if (x < 0 || y < 0 || x >= width || y >= height)
    Fail(std::string(function) + ": (" + std::to_string(x) + ", " + std::to_string(y) +
         ") is outside the " + std::to_string(width) + " x " + std::to_string(height) + " " +
         area);
}

// The x and y of a pixel read, in whole pixels; CheckPoint then refuses a
// point outside the area read.
std::pair<int, int> PixelArgs(lua_State* L, const char* function) {
  // The wide range is there to make the casts to int hold; the real limits are tested by
  // CheckPoint, whose message shows the area's size.
  return {static_cast<int>(IntArgIn(L, 2, function, "x", -1000000, 1000000)),
          static_cast<int>(IntArgIn(L, 3, function, "y", -1000000, 1000000))};
}

int HostPixel(lua_State* L) {
  HostState& h = CheckHost(L, "host:pixel");
  auto [x, y] = PixelArgs(L, "host:pixel");
  // The sizes are doubles and are rounded to whole pixels before they bound the point.
  int width = static_cast<int>(std::lround(h.container->ScaleWidth()));
  int height = static_cast<int>(std::lround(h.container->ScaleHeight()));
  CheckPoint(x, y, width, height, "host:pixel", "client area");
  lua_pushinteger(L, h.container->Pixel(x, y));
  return 1;
}

int HostCanvasPixel(lua_State* L) {
  HostState& h = CheckHost(L, "host:canvas_pixel");
  auto [x, y] = PixelArgs(L, "host:canvas_pixel");
  // The bound is the whole canvas and not the part in view, and the point counts from the canvas's
  // own corner. host:pixel counts from the corner of the client area.
  soft::ChildState canvas = h.container->State("Picture1");
  CheckPoint(x, y, static_cast<int>(std::lround(canvas.width)),
             static_cast<int>(std::lround(canvas.height)), "host:canvas_pixel", "canvas");
  lua_pushinteger(L, h.container->CanvasPixel(x, y));
  return 1;
}

int HostSnapshot(lua_State* L) {
  HostState& h = CheckHost(L, "host:snapshot");
  std::string path = PathArg(L, 2, "host:snapshot");
  soft::Image image = h.container->Compose();
  std::string error;
  if (!soft::SavePng(image, path, &error)) Fail("host:snapshot: " + error);
  return 0;
}

// Sets one field of the table at the top of the stack. The three overloads pick the Lua type, and
// a plain int fits none of them better than another, so callers cast counts to lua_Integer.
void SetField(lua_State* L, const char* key, lua_Integer v) {
  lua_pushinteger(L, v);
  lua_setfield(L, -2, key);
}
void SetField(lua_State* L, const char* key, bool v) {
  lua_pushboolean(L, v);
  lua_setfield(L, -2, key);
}
void SetField(lua_State* L, const char* key, double v) {
  // Whole sizes are given as Lua integers, so 120.0 prints as 120, while 7.5 stays a float. Below
  // 1e15 a double holds whole numbers exactly and the cast loses nothing.
  if (v == std::floor(v) && std::fabs(v) < 1e15) lua_pushinteger(L, static_cast<lua_Integer>(v));
  else lua_pushnumber(L, v);
  lua_setfield(L, -2, key);
}

// Leaves one table on the stack. The fields of a scroll bar and of an editor are added on request,
// so a script finds nil instead of a meaningless number on the other children.
void PushChild(lua_State* L, const soft::ChildState& s, bool bar, bool editor) {
  lua_createtable(L, 0, 12);
  SetField(L, "visible", s.visible);
  SetField(L, "enabled", s.enabled);
  SetField(L, "left", s.left);
  SetField(L, "top", s.top);
  SetField(L, "width", s.width);
  SetField(L, "height", s.height);
  if (bar) {
    SetField(L, "min", static_cast<lua_Integer>(s.min));
    SetField(L, "max", static_cast<lua_Integer>(s.max));
    SetField(L, "value", static_cast<lua_Integer>(s.value));
    SetField(L, "smallchange", static_cast<lua_Integer>(s.small_change));
    SetField(L, "largechange", static_cast<lua_Integer>(s.large_change));
  }
  if (editor) {
    std::string text = ToUtf8(s.text);
    lua_pushlstring(L, text.data(), text.size());
    lua_setfield(L, -2, "text");
    SetField(L, "selstart", static_cast<lua_Integer>(s.sel_start));
    SetField(L, "sellength", static_cast<lua_Integer>(s.sel_length));
  }
}

// A Lua sequence of the texts, UTF-8 as they are or converted from UTF-16.
void PushStrings(lua_State* L, const std::vector<std::string>& list) {
  lua_createtable(L, static_cast<int>(list.size()), 0);
  for (size_t i = 0; i < list.size(); ++i) {
    lua_pushlstring(L, list[i].data(), list[i].size());
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
}

// Converts first and then uses the overload above. The byte length is passed on, so texts with a
// NUL inside come through whole.
void PushStrings(lua_State* L, const std::vector<BStr>& list) {
  std::vector<std::string> utf8;
  utf8.reserve(list.size());
  for (const BStr& s : list) utf8.push_back(ToUtf8(s));
  PushStrings(L, utf8);
}

// Gathers what a test wants to see into one table, under names that do not depend on the child
// names of the design. Each nested table is pushed and then moved into the outer one, which must
// be on top again before the next step.
int HostStateTable(lua_State* L) {
  HostState& h = CheckHost(L, "host:state", false);
  soft::SoftContainer& c = Container(h);
  soft::ChildState canvas = c.State("Picture1"), vbar = c.State("VScroll1"),
                   hbar = c.State("HScroll1"), corner = c.State("Command1"),
                   editor = c.State("Text1"), timer = c.State("tmrEdit");
  std::string focus = c.FocusedChild();
  lua_createtable(L, 0, 10);
  PushChild(L, canvas, false, false);
  lua_setfield(L, -2, "canvas");
  PushChild(L, vbar, true, false);
  lua_setfield(L, -2, "vbar");
  PushChild(L, hbar, true, false);
  lua_setfield(L, -2, "hbar");
  PushChild(L, corner, false, false);
  lua_setfield(L, -2, "corner");
  PushChild(L, editor, false, true);
  lua_setfield(L, -2, "editor");
  lua_createtable(L, 0, 2);
  SetField(L, "enabled", timer.enabled);
  SetField(L, "interval", static_cast<lua_Integer>(timer.interval));
  lua_setfield(L, -2, "timer");
  // The two children that a script knows by another name are translated, others are given by their
  // own name. Without focus nil is stored, so the field is absent.
  if (focus == "Picture1") lua_pushliteral(L, "canvas");
  else if (focus == "Text1") lua_pushliteral(L, "editor");
  else if (focus.empty()) lua_pushnil(L);
  else lua_pushlstring(L, focus.data(), focus.size());
  lua_setfield(L, -2, "focus");
  PushStrings(L, c.changed());
  lua_setfield(L, -2, "changed");
  PushStrings(L, c.messages());
  lua_setfield(L, -2, "messages");
  SetField(L, "terminated", h.terminated);
  return 1;
}

int HostEvents(lua_State* L) {
  HostState& h = CheckHost(L, "host:events", false);
  // Hands over the log and starts a new one: a second call right after gives an empty list. It is
  // cleared explicitly, as a moved-from vector has no promised content.
  std::vector<std::string> log = std::move(h.log);
  h.log.clear();
  PushStrings(L, log);
  return 1;
}

// Sets, replaces or, with nil, removes the handler of one event. It refuses a name the control
// does not have and lists the known ones, because a misspelled event would otherwise just stay
// silent.
int HostOn(lua_State* L) {
  HostState& h = CheckHost(L, "host:on", false);
  std::string name = StrArg(L, 2, "host:on", "event name");
  if (!lua_isnoneornil(L, 3) && !lua_isfunction(L, 3))
    Fail("host:on: the handler must be a function or nil (got " +
         std::string(TypeNameAt(L, 3)) + ")");
  const TypeLibDesc& lib = h.file->control_class().TypeLib();
  const InterfaceDesc* events = lib.source_interface;
  const MemberDesc* desc = events ? events->Find(ToBStr(name)) : nullptr;
  if (!desc || desc->kind != MemberKind::Event) {
    std::string known;
    if (events)
      for (const MemberDesc& m : events->members) known += (known.empty() ? "" : ", ") + std::string(m.name);
    Fail("host:on: the control has no event \"" + name + "\" (its events: " + known + ")");
  }
  // The key comes from the name in the description, folded to one case, so a script may write the
  // event in the case it likes.
  std::string key = ToUtf8(FoldCase(ToBStr(desc->name)));
  lua_rawgeti(L, LUA_REGISTRYINDEX, h.handlers_ref);
  lua_pushvalue(L, 3);
  // One handler per event: storing replaces the one before it.
  lua_setfield(L, -2, key.c_str());
  lua_pop(L, 1);
  return 0;
}

// __index of a host. "control" is looked at first and gives the stored object; other keys come
// from the methods table, and a string that is not there is an error, so a misspelled method is
// named.
int HostIndex(lua_State* L) {
  auto* box = static_cast<HostBox*>(luaL_checkudata(L, 1, kHostMeta));
  if (lua_type(L, 2) == LUA_TSTRING && std::strcmp(lua_tostring(L, 2), "control") == 0) {
    if (box->state->terminated) Fail("host.control: the host has been terminated");
    lua_getiuservalue(L, 1, 1);  // the one automation object of this host
    return 1;
  }
  // The C function sees the real metatable even though its __metatable field hides it from
  // scripts.
  lua_getmetatable(L, 1);
  lua_getfield(L, -1, "methods");
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  if (lua_isnil(L, -1) && lua_type(L, 2) == LUA_TSTRING)
    Fail(std::string("host: no member \"") + lua_tostring(L, 2) + "\"");
  return 1;
}

int HostToString(lua_State* L) {
  auto* box = static_cast<HostBox*>(luaL_checkudata(L, 1, kHostMeta));
  lua_pushfstring(L, "host: %p%s", static_cast<void*>(box->state.get()),
                  box->state->terminated ? " (terminated)" : "");
  return 1;
}

// A missing field gives "", the same as an empty string, so callers cannot tell the two apart. The
// stack is left as it was.
std::string ReadOptionalString(lua_State* L, int table, const char* key, const char* function) {
  lua_getfield(L, table, key);
  std::string value;
  if (!lua_isnil(L, -1)) value = StrArg(L, -1, function, key);
  lua_pop(L, 1);
  return value;
}

// Makes a host in steps: check the table, read the bag, make the state, create and site the
// control, start it, and hand out its automation object. An error after the box exists leaves a
// host that the script does not get, and the collector clears it up.
int MakeHost(lua_State* L) {
  if (!lua_istable(L, 1))
    Fail("bxlist.host: give a table, as bxlist.host{width = W, height = H [, bag = PATH]}");
  Context& context = GetContext(L);
  for (lua_pushnil(L); lua_next(L, 1); lua_pop(L, 1)) {
    // The type is tested before lua_tostring, which would turn a number key into a string in place
    // and confuse lua_next. Unknown fields are refused, so a misspelled "heigth" is reported as
    // such.
    const char* key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : nullptr;
    if (!key || (std::strcmp(key, "width") && std::strcmp(key, "height") && std::strcmp(key, "bag")))
      Fail(std::string("bxlist.host: unknown field ") +
           (key ? std::string("\"") + key + "\"" : std::string("of type ") + TypeNameAt(L, -2)) +
           " (known: width, height, bag)");
  }
  lua_getfield(L, 1, "width");
  // A field that is not given reads as nil, which IntArgIn refuses; width and height are both
  // required.
  int width = static_cast<int>(IntArgIn(L, -1, "bxlist.host", "width", 0, 32767));
  lua_getfield(L, 1, "height");
  int height = static_cast<int>(IntArgIn(L, -1, "bxlist.host", "height", 0, 32767));
  lua_pop(L, 2);
  std::string bag_path = ReadOptionalString(L, 1, "bag", "bxlist.host");
  CheckPath(bag_path, "bxlist.host", "bag");

  // The bag is read in full before anything is made, so that a bad file
  // leaves no half-made host behind.
  std::optional<soft::PropertyBagFile> bag;
  if (!bag_path.empty()) {
    std::error_code ec;
    if (!std::filesystem::exists(bag_path, ec))
      Fail("bxlist.host: the property-bag file " + QuotePath(bag_path) + " does not exist");
    try {
      // Errors of the reader are rethrown with the function's name, so the script sees which call
      // failed.
      bag.emplace(soft::PropertyBagFile::Load(bag_path));
    } catch (const std::exception& e) {
      Fail(std::string("bxlist.host: ") + e.what());
    }
  }

  // The one user value will hold the control's object. The box is made first so that the state has
  // its owner before anything below can throw.
  HostBox* box = NewBox<HostBox>(L, kHostMeta, 1);
  auto state = std::make_shared<HostState>();
  box->state = state;
  state->L = L;
  state->file = context.file;
  state->hooks = &context.hooks;
  lua_newtable(L);
  // luaL_ref takes the table off the stack, and the box is on top again.
  state->handlers_ref = luaL_ref(L, LUA_REGISTRYINDEX);

  IControlClass& cls = context.file->control_class();
  state->container = std::make_unique<soft::SoftContainer>(width, height);
  soft::SoftContainer& c = *state->container;
  HostState* raw = state.get();
  // Captures a plain pointer on purpose: a shared one would make the state own itself through its
  // container and it would not be freed. The destructor clears the callback before the state is
  // gone.
  c.on_event = [raw](DispId id, std::span<Variant> args) { raw->OnEvent(id, args); };
  // The design is loaded before the class makes a control, since the control is created on this
  // container.
  c.Load(cls.Design());
  HResult hr = cls.CreateInstance(c, state->control);
  if (!Succeeded(hr) || !state->control) {
    state->terminated = true;  // nothing sited: nothing to end
    Fail(std::string("bxlist.host: the class object refused to make a control: ") +
         HResultName(hr));
  }
  c.Site(state->control);
  // Started as a drive, although the script has no host yet and so can have set no handler: the
  // events raised here go to the log, where host:events finds them.
  Drive(raw, L, [&] {
    c.Initialize();
    // Either the stored values are read or the defaults are set, not both. The size comes after
    // that, so the control lays itself out with its properties in place.
    if (bag) c.ReadProperties(*bag);
    else c.InitProperties();
    c.Resize(width, height);
  });
  // Moved after the drive, which still reads from bag, and kept for host:save.
  state->loaded_bag = std::move(bag);
  state->automation = state->control->Automation();
  if (!state->automation) Fail("bxlist.host: the control has no automation object");
  // The object gets a share in the state, so calls on it are drives of this host. Stored as the
  // user value, it is the same userdata each time host.control is read.
  PushObject(L, state->automation, state);
  lua_setiuservalue(L, -2, 1);
  // Called last, when the host is complete and the script will surely get it.
  if (context.hooks.made) context.hooks.made(c);
  return 1;
}

int CollectHost(lua_State* L) { return CollectBox<HostBox>(L); }

// ---------------------------------------------------------------------------
// Helpers: fonts, pictures, colours

int MakeFont(lua_State* L) {
  if (!lua_istable(L, 1))
    Fail("bxlist.font: give a table, as bxlist.font{name = \"Arial\", size = 10}");
  auto font = std::make_shared<Font>();
  // Fields are applied in the order lua_next gives them, which Lua does not promise. An unknown
  // field is an error and is not passed over.
  for (lua_pushnil(L); lua_next(L, 1); lua_pop(L, 1)) {
    if (lua_type(L, -2) != LUA_TSTRING) Fail("bxlist.font: field names are strings");
    std::string key = lua_tostring(L, -2);
    // Catches what the font refuses and adds the field's name. The errors of the argument checks
    // are ScriptErrors and pass through, as they name the field already.
    try {
      if (key == "name") font->SetName(TextOf(StrArg(L, -1, "bxlist.font", "name"), "bxlist.font: name"));
      else if (key == "size") font->SetSize(NumArg(L, -1, "bxlist.font", "size"));
      else if (key == "bold") font->SetBold(lua_toboolean(L, -1));
      else if (key == "italic") font->SetItalic(lua_toboolean(L, -1));
      else if (key == "underline") font->SetUnderline(lua_toboolean(L, -1));
      else if (key == "strikethrough") font->SetStrikethrough(lua_toboolean(L, -1));
      else if (key == "weight")
        font->SetWeight(ShortArg(L, -1, "bxlist.font", "weight"));
      else if (key == "charset")
        font->SetCharset(ShortArg(L, -1, "bxlist.font", "charset"));
      else
        Fail("bxlist.font: unknown field \"" + key +
             "\" (known: name, size, bold, italic, underline, strikethrough, weight, charset)");
    } catch (const RuntimeError& e) {
      Fail("bxlist.font: " + key + ": " + RuntimeErrorText(e));
    }
  }
  // Weight is applied after bold when both are given, whatever the table's order.
  lua_getfield(L, 1, "weight");
  // A font given as {bold = true, weight = 300} thus ends with weight 300 in either order.
  if (!lua_isnil(L, -1)) {
    try {
      font->SetWeight(ShortArg(L, -1, "bxlist.font", "weight"));
    } catch (const RuntimeError& e) {
      Fail("bxlist.font: weight: " + RuntimeErrorText(e));
    }
  }
  lua_pop(L, 1);
  PushObject(L, font);
  return 1;
}

int LoadPicture(lua_State* L) {
  std::string path = PathArg(L, 1, "bxlist.loadpicture");
  PictureRef picture;
  // A RuntimeError is caught first because its number and description go into the message; other
  // failures have just their text.
  try {
    picture = soft::LoadPictureFile(path);
  } catch (const RuntimeError& e) {
    Fail("bxlist.loadpicture: " + RuntimeErrorText(e));
  } catch (const std::exception& e) {
    Fail(std::string("bxlist.loadpicture: ") + e.what());
  }
  // A loader that returns nothing without throwing would otherwise push nil, and the script would
  // go on without a picture.
  if (!picture) Fail("bxlist.loadpicture: " + QuotePath(path) + " gave no picture");
  PushObject(L, picture);
  return 1;
}

// Calls f(x, y) for every pixel; nil answers are allowed where `nil_ok`.
void EvalPixels(lua_State* L, const char* function, int w, int h, bool nil_ok,
                std::vector<std::uint32_t>& pixels, std::vector<bool>* transparent) {
  // The functions that call this have f as their third argument, so the index is fixed.
  // transparent may be null when nil_ok is false, and must be given when it is true.
  if (!lua_isfunction(L, 3))
    Fail(std::string(function) + ": the third argument must be a function f(x, y)");
  pixels.assign(static_cast<size_t>(w) * h, 0);
  if (transparent) transparent->assign(static_cast<size_t>(w) * h, false);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Pushed again for each pixel, because lua_pcall takes the function and its arguments off
      // the stack.
      lua_pushvalue(L, 3);
      lua_pushinteger(L, x);
      lua_pushinteger(L, y);
      if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
        std::string message = luaL_tolstring(L, -1, nullptr);
        // Two values go: the error itself and the text luaL_tolstring pushed. The message has its
        // own place in the Lua function, hence positioned.
        lua_pop(L, 2);
        throw ScriptError{std::move(message), true};
      }
      // Row by row from the top: with w = 4, the pixel (2, 1) is number 1 * 4 + 2 = 6.
      size_t i = static_cast<size_t>(y) * w + x;
      if (lua_isnil(L, -1) && nil_ok) {
        (*transparent)[i] = true;
      } else {
        int ok = 0;
        lua_Integer rgb = lua_tointegerx(L, -1, &ok);
        // Both tests are needed, as lua_tointegerx would also take the string "255". A float with
        // a whole value passes; negative numbers and those with more than 24 bits do not.
        if (!ok || lua_type(L, -1) != LUA_TNUMBER || rgb < 0 || rgb > 0xFFFFFF) {
          std::string got = luaL_tolstring(L, -1, nullptr);
          lua_pop(L, 1);
          Fail(std::string(function) + ": f(" + std::to_string(x) + ", " + std::to_string(y) +
               ") gave " + got + ", not an RGB value 0 ... 0xFFFFFF" +
               (nil_ok ? " or nil" : ""));
        }
        pixels[i] = static_cast<std::uint32_t>(rgb);
      }
      lua_pop(L, 1);
    }
  }
}

int MakeBitmap(lua_State* L) {
  // At least one pixel each way. The upper bound limits the work, as f is called up to 4096 * 4096
  // = 16777216 times.
  int w = static_cast<int>(IntArgIn(L, 1, "bxlist.bitmap", "width", 1, 4096));
  int h = static_cast<int>(IntArgIn(L, 2, "bxlist.bitmap", "height", 1, 4096));
  std::vector<std::uint32_t> pixels;
  EvalPixels(L, "bxlist.bitmap", w, h, false, pixels, nullptr);
  PushObject(L, soft::MakeBitmapPicture(w, h, pixels));
  return 1;
}

int MakeIcon(lua_State* L) {
  int w = static_cast<int>(IntArgIn(L, 1, "bxlist.icon", "width", 1, 256));
  int h = static_cast<int>(IntArgIn(L, 2, "bxlist.icon", "height", 1, 256));
  std::vector<std::uint32_t> pixels;
  std::vector<bool> transparent;
  // nil is allowed here and marks a see-through pixel; its colour stays 0 from the first fill.
  EvalPixels(L, "bxlist.icon", w, h, true, pixels, &transparent);
  PushObject(L, soft::MakeIconPicture(w, h, pixels, transparent));
  return 1;
}

// The index is checked against the number of system colours, the last one being kSystemColorCount
// - 1.
int SysColor(lua_State* L) {
  int n = static_cast<int>(
      IntArgIn(L, 1, "bxlist.syscolor", "colour index", 0, gdi::kSystemColorCount - 1));
  lua_pushinteger(L, gdi::GetSysColor(n));
  return 1;
}

// Takes no host: the colour is set for the gdi library and not for one control.
// bxlist.reset_syscolors undoes it.
int SetSysColor(lua_State* L) {
  int n = static_cast<int>(
      IntArgIn(L, 1, "bxlist.set_syscolor", "colour index", 0, gdi::kSystemColorCount - 1));
  auto rgb = static_cast<gdi::COLORREF>(IntArgIn(L, 2, "bxlist.set_syscolor", "rgb", 0, 0xFFFFFF));
  gdi::SetSysColorValue(n, rgb);
  return 0;
}

int ResetSysColors(lua_State*) {
  gdi::ResetSysColors();
  return 0;
}

// bxlist.listdir(path): the entries of a folder, without "." and "..", in
// no particular order, each {name = ..., kind = ...} with kind "folder",
// "file", "executable", "link" or "other". The path is data, never a shell
// command line.
int ListDir(lua_State* L) {
  std::string path = PathArg(L, 1, "bxlist.listdir");
  namespace fs = std::filesystem;
  std::error_code ec;
  // Opened with an error code, so a missing folder is reported as a script error with the path and
  // is not thrown as a filesystem exception.
  fs::directory_iterator it(path, ec);
  if (ec) Fail("bxlist.listdir: cannot list \"" + path + "\": " + ec.message());
  lua_newtable(L);
  lua_Integer n = 0;
  // On failure increment sets ec and the iterator becomes the end, so the loop stops; the test
  // after it tells a broken read from a finished one.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code status_ec;
    // Looks at the link itself and does not follow it, so a link to a folder has the kind "link".
    // When the status cannot be read, no test matches and the kind stays "other".
    fs::file_status link = entry.symlink_status(status_ec);
    const char* kind = "other";
    if (fs::is_symlink(link)) {
      kind = "link";
    } else if (fs::is_directory(link)) {
      kind = "folder";
    } else if (fs::is_regular_file(link)) {
      // One execute bit is enough, whether for the owner, the group or others. The mode bits are
      // read; whether this user may run the file is not asked.
      bool exec = (link.permissions() & (fs::perms::owner_exec | fs::perms::group_exec |
                                         fs::perms::others_exec)) != fs::perms::none;
      kind = exec ? "executable" : "file";
    }
    lua_createtable(L, 0, 2);
    lua_pushstring(L, entry.path().filename().c_str());
    lua_setfield(L, -2, "name");
    lua_pushstring(L, kind);
    lua_setfield(L, -2, "kind");
    lua_rawseti(L, -2, ++n);
  }
  if (ec) Fail("bxlist.listdir: reading \"" + path + "\": " + ec.message());
  return 1;
}

// Gives nil for a value that is not an automation object, so it can serve as a test for one.
int TypeName(lua_State* L) {
  if (auto* box = static_cast<ObjectBox*>(luaL_testudata(L, 1, kObjectMeta))) {
    std::string name = ToUtf8(box->object->TypeName());
    lua_pushlstring(L, name.data(), name.size());
    return 1;
  }
  lua_pushnil(L);
  return 1;
}

// Small assertions for test scripts, in Lua itself.
constexpr const char* kLuaHelpers = R"lua(
local bxlist = ...
local function show(v)
  if type(v) == "string" then return string.format("%q", v) end
  if type(v) ~= "table" then return tostring(v) end
  local parts = {}
  for i = 1, #v do parts[#parts + 1] = show(v[i]) end
  for k, x in pairs(v) do
    if not (math.type(k) == "integer" and k >= 1 and k <= #v) then
      parts[#parts + 1] = tostring(k) .. " = " .. show(x)
    end
  end
  return "{" .. table.concat(parts, ", ") .. "}"
end
local function same(a, b)
  if type(a) ~= "table" or type(b) ~= "table" then return a == b end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end
bxlist.show = show
function bxlist.expect_eq(actual, expected, what)
  if not same(actual, expected) then
    error((what and (what .. ": ") or "") .. "expected " .. show(expected) ..
          ", got " .. show(actual), 2)
  end
end
function bxlist.expect_error(pattern, f, ...)
  local ok, message = pcall(f, ...)
  if ok then error("expected an error matching " .. show(pattern) .. ", got none", 2) end
  if not string.find(tostring(message), pattern) then
    error("expected an error matching " .. show(pattern) .. ", got " .. show(message), 2)
  end
  return message
end
)lua";

int NullToString(lua_State* L) {
  lua_pushliteral(L, "Null");
  return 1;
}
int EmptyToString(lua_State* L) {
  lua_pushliteral(L, "Empty");
  return 1;
}

// Registers a metatable and leaves it on the stack, where the caller adds to it or pops it. The
// __metatable field makes getmetatable in a script return the text "bxlist", so scripts cannot
// reach __gc or the methods table through it.
void NewMeta(lua_State* L, const char* name, std::initializer_list<luaL_Reg> entries) {
  luaL_newmetatable(L, name);
  for (const luaL_Reg& r : entries) {
    lua_pushcfunction(L, r.func);
    lua_setfield(L, -2, r.name);
  }
  lua_pushliteral(L, "bxlist");
  lua_setfield(L, -2, "__metatable");
}

// The context's userdata has a metatable without a registered name, so it has its own collector
// function beside CollectBox.
int CollectContext(lua_State* L) {
  static_cast<Context*>(lua_touserdata(L, 1))->~Context();
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Named constants and the row helper: bxlist.blvAutomatic and the other
// values of the type library's enumerations, bxlist.keys (the key codes the
// control handles), the shift masks, and host:click_row.

namespace {

// host:click_row(i [, x]): a click on row i at x pixels along it (canvas
// pixels; default 6 pixels into its text), wherever the canvas stands. A row
// that does not exist or is not in view is an error naming it.
int HostClickRow(lua_State* L) {
  HostState& h = CheckHost(L, "host:click_row");
  // Rows count from 0, and the range is that of an index held in an Integer.
  const std::int64_t row = IntArgIn(L, 2, "host:click_row", "row", 0, 32767);
  Integer count = 0, item_height = 0;
  // Read as a drive, so that an error of a handler that runs meanwhile is reported here and no
  // click follows it.
  Drive(&h, L, [&] {
    count = ToInteger(GetByName(*h.automation, u"Count"));
    item_height = ToInteger(GetByName(*h.automation, u"ItemHeight"));
  });
  if (row >= count)
    Fail("host:click_row: row " + std::to_string(row) + " does not exist (the list has " +
         std::to_string(count) + (count == 1 ? " row)" : " rows)"));
  // With no height the click below would land on the top edge of the canvas for any row, so it is
  // refused.
  if (item_height <= 0)
    Fail("host:click_row: ItemHeight is " + std::to_string(item_height) + ", so rows have no height");
  // The default steps over a square as wide as the row is high, then 2 and 6 pixels more: with
  // ItemHeight 16 it is 24.
  const double along =
      lua_isnoneornil(L, 3) ? item_height + 2 + 6 : NumArg(L, 3, "host:click_row", "x");
  soft::SoftContainer& c = *h.container;
  const soft::ChildState canvas = c.State("Picture1");
  const double x = canvas.left + along;
  // The middle of the row, from the canvas's own position. With the canvas at top -32 and a row
  // height of 16, row 3 lies at -32 + 48 + 8 = 24. item_height / 2 is a whole-number division, so
  // 17 gives 8.
  const double y = canvas.top + static_cast<double>(row) * item_height + item_height / 2;
  // The part of the client area the canvas shows: left of a shown vertical
  // bar, above a shown horizontal one.
  double right = c.ScaleWidth(), bottom = c.ScaleHeight();
  if (const soft::ChildState v = c.State("VScroll1"); v.visible) right = std::min(right, v.left);
  if (const soft::ChildState hb = c.State("HScroll1"); hb.visible) bottom = std::min(bottom, hb.top);
  // A click outside this area would reach a scroll bar or nothing, so it is an error. The right
  // and bottom edges are already outside.
  if (y < 0 || y >= bottom || x < 0 || x >= right) {
    char where[160];
    std::snprintf(where, sizeof where, "(%g, %g), outside the %g x %g pixels the canvas shows", x, y,
                  right, bottom);
    Fail("host:click_row: row " + std::to_string(row) + " at x " + std::to_string(static_cast<int>(along)) +
         " is not in view: it would be at " + where);
  }
  Drive(&h, L, [&] { c.Click(x, y); });
  return 0;
}

// On the bxlist table at the top of the stack.
void SetNamedConstants(lua_State* L, const ControlFile& file) {
  // The values go straight into the table beside the functions, so their names share one space; a
  // name that comes twice keeps the later value.
  for (const EnumDesc* e : file.control_class().TypeLib().enums) {
    for (const auto& [name, value] : e->values) {
      lua_pushinteger(L, value);
      // The names may be views without an ending NUL, so a std::string is made for the C function.
      // It lives until the call is over.
      lua_setfield(L, -2, std::string(name).c_str());
    }
  }
  static constexpr std::pair<const char*, int> kKeys[] = {
      {"Enter", 13}, {"Escape", 27}, {"Space", 32}, {"PageUp", 33}, {"PageDown", 34},
      {"End", 35},   {"Home", 36},   {"Up", 38},    {"Down", 40},
  };
  lua_createtable(L, 0, static_cast<int>(std::size(kKeys)));
  for (const auto& [name, code] : kKeys) {
    lua_pushinteger(L, code);
    lua_setfield(L, -2, name);
  }
  lua_setfield(L, -2, "keys");
  static constexpr std::pair<const char*, int> kMasks[] = {
      {"ShiftMask", kShiftMask}, {"CtrlMask", kCtrlMask}, {"AltMask", kAltMask}};
  for (const auto& [name, mask] : kMasks) {
    lua_pushinteger(L, mask);
    lua_setfield(L, -2, name);
  }
  // host:click_row joins the host's methods.
  luaL_getmetatable(L, kHostMeta);
  // Needs the methods table to be in the metatable already, so OpenBxList must have set up the
  // host's metatable before it calls this.
  lua_getfield(L, -1, "methods");
  lua_pushcfunction(L, Protect<HostClickRow>);
  lua_setfield(L, -2, "click_row");
  lua_pop(L, 2);
}

}  // namespace

// Registers everything the library needs in the registry and sets the global bxlist. The context
// and the metatables come first, because the functions look them up when called. Only the address
// of file is stored, so file must outlive the state and the hosts in it.
void OpenBxList(lua_State* L, const ControlFile& file, HostHooks hooks) {
  // The per-state context, freed with the state.
  void* memory = lua_newuserdatauv(L, sizeof(Context), 0);
  auto* context = new (memory) Context();
  context->file = &file;
  context->hooks = std::move(hooks);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, CollectContext);
  // __gc must be in the table before lua_setmetatable, as Lua marks an object for finalizing at
  // that moment. When the state closes, finalizers run in the reverse order of marking, so the
  // context goes after the hosts, whose destructors still use its hooks.
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_setfield(L, LUA_REGISTRYINDEX, kContextKey);

  NewMeta(L, kObjectMeta,
          {{"__index", Protect<ObjectIndex>},
           {"__newindex", Protect<ObjectNewIndex>},
           {"__tostring", ObjectToString},
           {"__eq", ObjectEq},
           {"__gc", CollectBox<ObjectBox>}});
  lua_pop(L, 1);
  NewMeta(L, kIndexedMeta,
          {{"__index", Protect<IndexedGet>},
           {"__newindex", Protect<IndexedSet>},
           {"__call", Protect<IndexedCall>},
           {"__tostring", IndexedToString},
           {"__gc", CollectBox<IndexedBox>}});
  lua_pop(L, 1);
  NewMeta(L, kRefMeta,
          {{"__index", Protect<RefIndex>},
           {"__newindex", Protect<RefNewIndex>},
           {"__tostring", RefToString},
           {"__gc", CollectBox<RefBox>}});
  lua_pop(L, 1);
  NewMeta(L, kVarMeta,
          {{"__index", Protect<VarIndex>},
           {"__newindex", Protect<VarNewIndex>},
           {"__tostring", VarToString},
           {"__gc", CollectBox<VarBox>}});
  lua_pop(L, 1);
  // This metatable stays on the stack a little longer, since its methods table is added below.
  NewMeta(L, kHostMeta,
          {{"__index", Protect<HostIndex>},
           {"__tostring", HostToString},
           {"__gc", CollectHost}});
  static const luaL_Reg host_methods[] = {
      {"show", Protect<HostShow>},
      {"hide", Protect<HostHide>},
      {"resize", Protect<HostResize>},
      {"terminate", Protect<HostTerminate>},
      {"focus", Protect<HostFocus>},
      {"blur", Protect<HostBlur>},
      {"key", Protect<HostKey>},
      {"type", Protect<HostType>},
      {"mouse", Protect<HostMouse>},
      {"click", Protect<HostClick>},
      {"dblclick", Protect<HostDblClick>},
      {"wheel", Protect<HostWheel>},
      {"advance", Protect<HostAdvance>},
      {"now", Protect<HostNow>},
      {"save", Protect<HostSave>},
      {"pixel", Protect<HostPixel>},
      {"canvas_pixel", Protect<HostCanvasPixel>},
      {"snapshot", Protect<HostSnapshot>},
      {"state", Protect<HostStateTable>},
      {"events", Protect<HostEvents>},
      {"on", Protect<HostOn>},
      {nullptr, nullptr},
  };
  luaL_newlib(L, host_methods);
  lua_setfield(L, -2, "methods");
  lua_pop(L, 1);

  NewMeta(L, kNullMeta, {{"__tostring", NullToString}});
  lua_pop(L, 1);
  NewMeta(L, kEmptyMeta, {{"__tostring", EmptyToString}});
  lua_pop(L, 1);
  // A userdata of its own for each marker gives it an identity that no script value can equal by
  // chance. The registry keeps it alive even when a script overwrites bxlist.null.
  lua_newuserdatauv(L, 1, 0);
  luaL_setmetatable(L, kNullMeta);
  lua_setfield(L, LUA_REGISTRYINDEX, kNullKey);
  lua_newuserdatauv(L, 1, 0);
  luaL_setmetatable(L, kEmptyMeta);
  lua_setfield(L, LUA_REGISTRYINDEX, kEmptyKey);

  static const luaL_Reg functions[] = {
      {"host", Protect<MakeHost>},
      {"font", Protect<MakeFont>},
      {"loadpicture", Protect<LoadPicture>},
      {"bitmap", Protect<MakeBitmap>},
      {"icon", Protect<MakeIcon>},
      {"syscolor", Protect<SysColor>},
      {"set_syscolor", Protect<SetSysColor>},
      {"reset_syscolors", ResetSysColors},
      {"typename", TypeName},
      {"ref", Protect<MakeRef>},
      {"listdir", Protect<ListDir>},
      {nullptr, nullptr},
  };
  luaL_newlib(L, functions);
  PushNull(L);
  lua_setfield(L, -2, "null");
  PushEmpty(L);
  lua_setfield(L, -2, "empty");
  lua_pushstring(L, file.path().c_str());
  lua_setfield(L, -2, "ocx");
  // The bxlist table must be on top of the stack here, for it is what the function adds to.
  SetNamedConstants(L, file);
  if (luaL_loadstring(L, kLuaHelpers) == LUA_OK) {
    // The chunk reads the table from its "..." argument, as the global does not exist yet. The
    // call takes the chunk and this copy and leaves the table on top.
    lua_pushvalue(L, -2);
    lua_call(L, 1, 0);
  } else {
    lua_pop(L, 1);
  }
  lua_setglobal(L, "bxlist");
}

// For the host program: gives null for a value that is not a host and for a host that has ended.
// The container stays owned by the host, so the pointer must not be kept beyond it.
soft::SoftContainer* ToContainer(lua_State* L, int index) {
  auto* box = static_cast<HostBox*>(luaL_testudata(L, index, kHostMeta));
  if (!box || !box->state || box->state->terminated) return nullptr;
  return box->state->container.get();
}

// ---------------------------------------------------------------------------
// Running a script

namespace {
// Message handler of lua_pcall. It runs before the stack is unwound, the one moment when the calls
// that led to the error can still be listed.
int Traceback(lua_State* L) {
  // The message is kept with its length (it may hold NUL bytes), the
  // traceback appended after it.
  if (!lua_isstring(L, 1)) luaL_tolstring(L, 1, nullptr);
  else lua_pushvalue(L, 1);
  lua_pushliteral(L, "\n");
  // Level 1 leaves this handler itself out of the list.
  luaL_traceback(L, L, nullptr, 1);
  lua_concat(L, 3);
  return 1;
}
}  // namespace

// Prints "bxlist: MESSAGE" whole: a NUL byte in it (a text the script gave,
// quoted) is shown as \0 rather than ending the message there.
void PrintError(lua_State* L, int index) {
  size_t len = 0;
  const char* text = lua_tolstring(L, index, &len);
  // The text is null for an error value that is neither a string nor a number.
  std::string message = text ? std::string(text, len) : std::string("(an error that is no text)");
  std::string shown;
  for (char c : message) {
    if (c == '\0') shown += "\\0";
    else shown += c;
  }
  std::fprintf(stderr, "bxlist: %s\n", shown.c_str());
}

// Runs the file with its arguments both in the global arg, where arg[0] is the path, and as "..."
// of the main chunk. Returns 0 on success and 1 when the file does not load or the script fails;
// the error has been printed by then and the stack is as it was.
int RunScript(lua_State* L, const std::string& path, const std::vector<std::string>& args) {
  lua_createtable(L, static_cast<int>(args.size()), 1);
  lua_pushstring(L, path.c_str());
  lua_rawseti(L, -2, 0);
  for (size_t i = 0; i < args.size(); ++i) {
    lua_pushstring(L, args[i].c_str());
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  lua_setglobal(L, "arg");

  lua_pushcfunction(L, Traceback);
  // An absolute index, because the chunk and its arguments are pushed above the handler and
  // lua_pcall has to find it below them.
  int handler = lua_gettop(L);
  // A syntax error or a missing file ends here. No Lua code has run yet, so there is no traceback
  // to show.
  if (luaL_loadfile(L, path.c_str()) != LUA_OK) {
    PrintError(L, -1);
    lua_settop(L, handler - 1);
    return 1;
  }
  for (const std::string& a : args) lua_pushstring(L, a.c_str());
  int status = lua_pcall(L, static_cast<int>(args.size()), 0, handler);
  if (status != LUA_OK) {
    PrintError(L, -1);
    lua_settop(L, handler - 1);
    return 1;
  }
  lua_settop(L, handler - 1);
  return 0;
}

// ---------------------------------------------------------------------------
// The control file

namespace {

// The largest control file looked at: far more than any build makes.
constexpr std::uint64_t kMaxControlFileBytes = std::uint64_t{1} << 30;

// The file's bytes, checked to be a whole shared object; "" and `why` when
// they are not.
std::optional<std::string> ReadImage(const std::string& path, std::string* why) {
  std::optional<std::string> image;
  try {
    image = soft::textfile::ReadFile(path, kMaxControlFileBytes);
  } catch (const std::exception& e) {
    *why = e.what();
    return std::nullopt;
  }
  if (!image) {
    *why = "no such file";
    return std::nullopt;
  }
  *why = CheckElfImage(*image);
  if (!why->empty()) return std::nullopt;
  return image;
}

}  // namespace

// Reads resources and type description from the bytes alone, so no code of the control runs. The
// result has no class object and no exports: resources and the type library work, while Register
// and the like give their fallback answers.
std::unique_ptr<ControlFile> ControlFile::Inspect(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& what) -> std::unique_ptr<ControlFile> {
    if (error) *error = "control file " + QuotePath(path) + ": " + what;
    return nullptr;
  };
  if (path.find('\0') != std::string::npos) return fail("a path cannot hold a NUL byte");
  std::string why;
  std::optional<std::string> image = ReadImage(path, &why);
  if (!image) return fail(why);
  // The block is a view into image, which therefore has to live until the resources are copied out
  // below.
  std::optional<std::string_view> block = FindElfSection(*image, kResourceSection);
  if (!block)
    return fail("it holds no resource block (section " + std::string(kResourceSection) + ")");
  std::unique_ptr<ControlFile> file(new ControlFile());
  std::error_code ec;
  file->path_ = std::filesystem::absolute(path, ec).string();
  file->inspected_ = true;
  if (!ParseResourceBlock(*block, file->resources_, &why)) return fail(why);
  // The type description is the resource of type TYPEINFO with id 1. Without it the file is
  // refused, as TypeLib would have nothing to return.
  auto info = file->resources_.find({"TYPEINFO", 1});
  if (info == file->resources_.end()) return fail("its resource block has no TYPEINFO 1");
  file->typelib_ = DecodeTypeLib(info->second, &why);
  if (!file->typelib_) return fail("its type library description is damaged: " + why);
  return file;
}

// Loads the file and asks it for the control's class. The checks go from cheap to final: the name,
// the existence, the bytes, the loading, the exports, the class object. Each one fails with null
// and a reason.
std::unique_ptr<ControlFile> ControlFile::Open(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& what) -> std::unique_ptr<ControlFile> {
    if (error) *error = "control file " + QuotePath(path) + ": " + what;
    return nullptr;
  };
  if (path.find('\0') != std::string::npos) return fail("a path cannot hold a NUL byte");
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return fail("no such file");
  {
    // A file cut short would be mapped past its end by the loader, which
    // then dies of SIGBUS: its headers are checked against its size first.
    std::string why;
    if (!ReadImage(path, &why)) return fail(why);
  }
  std::unique_ptr<ControlFile> file(new ControlFile());
  // Made absolute because dlopen searches the library folders for a name without a slash and would
  // not look in the current folder.
  file->path_ = std::filesystem::absolute(path, ec).string();
  // RTLD_NOW makes a missing symbol fail here, with a message, and not at the first call.
  // RTLD_LOCAL keeps the control's symbols from serving libraries loaded later.
  file->handle_ = dlopen(file->path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!file->handle_) {
    const char* why = dlerror();
    return fail(why ? why : "cannot be loaded");
  }
  // This is the one export that must exist. The others may be null, and the members that use them
  // test for that.
  auto get_class = reinterpret_cast<HResult (*)(const Guid*, const Guid*, void**)>(
      dlsym(file->handle_, "DllGetClassObject"));
  // dlsym gives an untyped address; the cast must match the signature of the export, which the
  // compiler cannot check.
  file->register_ = reinterpret_cast<HResult (*)()>(dlsym(file->handle_, "DllRegisterServer"));
  file->unregister_ =
      reinterpret_cast<HResult (*)()>(dlsym(file->handle_, "DllUnregisterServer"));
  file->can_unload_ = reinterpret_cast<HResult (*)()>(dlsym(file->handle_, "DllCanUnloadNow"));
  file->last_error_ = reinterpret_cast<const char* (*)()>(dlsym(file->handle_, "BxListLastError"));
  file->resource_ = reinterpret_cast<int (*)(const char*, int, const unsigned char**,
                                             unsigned long*)>(
      dlsym(file->handle_, "BxListResource"));
  if (!get_class) return fail("it has no DllGetClassObject export");
  void* out = nullptr;
  // A host asks for the class it knows by its fixed identifier.
  HResult hr = get_class(&kCLSID_ListView, &kIID_IControlClass, &out);
  // Success with a null object is refused as well, since class_ is used later without a test.
  if (!Succeeded(hr) || !out)
    return fail(std::string("DllGetClassObject refused: ") + HResultName(hr));
  // The object was asked for by the identifier of IControlClass, which is what makes the cast from
  // void* right.
  file->class_ = static_cast<IControlClass*>(out);
  return file;
}

ControlFile::~ControlFile() {
  // The file stays loaded: objects it made may be released by the platform
  // after this point (at exit), and their code must still be there.
}

// Without the export the answer is a failure; nothing has been registered.
HResult ControlFile::Register() const { return register_ ? register_() : kEFail; }
HResult ControlFile::Unregister() const { return unregister_ ? unregister_() : kEFail; }
// Without the export the answer is "no": a library that cannot say whether it is in use counts as
// in use.
HResult ControlFile::CanUnloadNow() const { return can_unload_ ? can_unload_() : kSFalse; }

// A missing export and a null text both give "", and the text is copied, so the caller does not
// depend on the library's buffer.
std::string ControlFile::LastError() const {
  const char* text = last_error_ ? last_error_() : nullptr;
  return text ? text : "";
}

const TypeLibDesc& ControlFile::TypeLib() const {
  // typelib_ is set by Inspect and class_ by Open, so each kind of file answers from what it has.
  // The reference belongs to this object or to the class.
  return typelib_ ? typelib_->desc() : class_->TypeLib();
}

// Gives the same answer for both kinds of file: from the map read by Inspect, or through the
// export of a loaded one. When it returns false, data is left as it was.
bool ControlFile::Resource(const char* type, int id, std::string* data) const {
  if (inspected_) {
    auto it = resources_.find({type, id});
    if (it == resources_.end()) return false;
    *data = it->second;
    return true;
  }
  if (!resource_) return false;
  const unsigned char* bytes = nullptr;
  unsigned long size = 0;
  // The export returns 0 for success; a null pointer counts as not found even then.
  if (resource_(type, id, &bytes, &size) != 0 || !bytes) return false;
  // Copied with the given size, as the bytes are binary and may hold NULs.
  data->assign(reinterpret_cast<const char*>(bytes), size);
  return true;
}

// The first source that answers wins: the given path, the environment variable, a file near the
// program, the fallback. Just the file near the program is tested for existence; a wrong path from
// the others shows up when the file is opened.
std::string FindControlFile(const std::string& explicit_path, const std::string& fallback) {
  if (!explicit_path.empty()) return explicit_path;
  if (const char* env = std::getenv("BXLIST_OCX"); env && *env) return env;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    std::filesystem::path dir = exe.parent_path();
    // Looks in the program's folder and the two above it: for /a/b/c/prog these are /a/b/c, /a/b
    // and /a. This finds the control file when the program sits deeper in the same tree.
    for (int up = 0; up < 3 && !dir.empty(); ++up) {
      std::filesystem::path candidate = dir / "BxList.ocx";
      if (std::filesystem::exists(candidate, ec)) return candidate.string();
      dir = dir.parent_path();
    }
  }
  return fallback;
}

}  // namespace bx::script
