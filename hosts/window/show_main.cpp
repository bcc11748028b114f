// bxlist-show: the window host behind `bxlist show`. It runs a script with
// the same Lua library as `bxlist run`; the script fills a host and may set
// event handlers, and once it returns, the last host it made that is still
// alive is shown in a window until the user closes it.
//
//   bxlist show [--dump-on-exit PNG] [--dump-on-signal PNG] [--title TEXT]
//               [--scale N] [SCRIPT [ARGS...]]
//   bxlist show --check-display
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <lua.hpp>

#include "hosts/script/lua_api.h"
#include "hosts/window/window_host.h"

#ifndef BXLIST_DEFAULT_OCX
#define BXLIST_DEFAULT_OCX "BxList.ocx"
#endif

namespace {

constexpr const char* kCloseHandlersKey = "bxlist.window.onclose";
constexpr const char* kPinnedHostKey = "bxlist.window.host";

// Without a script the window holds an empty list.
constexpr const char* kDefaultScript = R"(
local host = bxlist.host{width = 320, height = 240}
host:show()
)";

void Usage(std::FILE* out) {
  std::fputs(
      "usage: bxlist show [OPTIONS] [SCRIPT [ARGS...]]\n"
      "  runs SCRIPT (see docs/lua-api.md), then shows the last host it made in a window\n"
      "  --dump-on-exit PNG     write the client area as a PNG when the window closes\n"
      "  --dump-on-signal PNG   write the client area as a PNG on each SIGUSR1\n"
      "  --title TEXT           the window's title\n"
      "  --scale N              show each of the control's pixels as N x N (1 to 8)\n"
      "  --check-display        only say whether a window can be opened here (status 0 or 1)\n"
      "  --ocx PATH             the control file\n",
      out);
}

// bxlist.onclose(f): f runs when the user closes the window, while the
// control is still alive (a script prints its final state there).
int OnClose(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  lua_getfield(L, LUA_REGISTRYINDEX, kCloseHandlersKey);
  lua_pushvalue(L, 1);
  lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
  return 0;
}

void InstallOnClose(lua_State* L) {
  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kCloseHandlersKey);
  lua_getglobal(L, "bxlist");
  lua_pushcfunction(L, OnClose);
  lua_setfield(L, -2, "onclose");
  lua_pop(L, 1);
}

// Runs the close handlers in order; an error in one is reported and the
// others still run. Returns false when any failed.
bool RunCloseHandlers(lua_State* L) {
  bool ok = true;
  lua_getfield(L, LUA_REGISTRYINDEX, kCloseHandlersKey);
  lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
  for (lua_Integer i = 1; i <= n; ++i) {
    lua_rawgeti(L, -1, i);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
      std::fprintf(stderr, "bxlist: %s\n", luaL_tolstring(L, -1, nullptr));
      lua_pop(L, 2);
      ok = false;
    }
  }
  lua_pop(L, 1);
  return ok;
}

// Empties the event log of the pinned host when it is the shown one.
void DropEventLog(lua_State* L, bx::soft::SoftContainer* shown) {
  int top = lua_gettop(L);
  lua_getfield(L, LUA_REGISTRYINDEX, kPinnedHostKey);
  if (bx::script::ToContainer(L, -1) == shown && lua_getfield(L, -1, "events") == LUA_TFUNCTION) {
    lua_pushvalue(L, -2);
    lua_pcall(L, 1, 0, 0);
  }
  lua_settop(L, top);
}

}  // namespace

int main(int argc, char** argv) {
  std::string ocx_option, script;
  std::vector<std::string> script_args;
  bx::window::WindowOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "bxlist show: %s needs a value\n", what);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--ocx") {
      ocx_option = value("--ocx");
    } else if (a == "--dump-on-exit") {
      options.dump_on_exit = value("--dump-on-exit");
    } else if (a == "--dump-on-signal") {
      options.dump_on_signal = value("--dump-on-signal");
    } else if (a == "--title") {
      options.title = value("--title");
    } else if (a == "--scale") {
      const std::string n = value("--scale");
      if (n.size() != 1 || n[0] < '1' || n[0] > '8') {
        std::fprintf(stderr, "bxlist show: --scale takes a whole number from 1 to 8, not \"%s\"\n",
                     n.c_str());
        return 2;
      }
      options.scale = n[0] - '0';
    } else if (a == "--check-display") {
      std::string why;
      if (!bx::window::CanOpenWindow(&why)) {
        std::fprintf(stderr, "bxlist show: %s\n", why.c_str());
        return 1;
      }
      std::puts("bxlist show: a window can be opened");
      return 0;
    } else if (a == "-h" || a == "--help") {
      Usage(stdout);
      return 0;
    } else if (a.size() > 1 && a[0] == '-' && a != "--") {
      std::fprintf(stderr, "bxlist show: unknown option \"%s\"\n", a.c_str());
      Usage(stderr);
      return 2;
    } else {
      if (a == "--") ++i;
      if (i < argc) script = argv[i++];
      script_args.assign(argv + i, argv + argc);
      break;
    }
  }
  // Every thread the process will have (SDL's, the library's) inherits a
  // blocked SIGUSR1; the window takes it through sigwait, so that a dump
  // request arriving early waits rather than ending the process.
  if (!options.dump_on_signal.empty()) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
  }
  if (options.title == "BxList" && !script.empty()) {
    options.title = "BxList - " + std::filesystem::path(script).filename().string();
  }

  // Without a display the script is not even started: its output would be
  // for a window that never comes.
  std::string error;
  if (!bx::window::CanOpenWindow(&error)) {
    std::fprintf(stderr, "bxlist show: %s\n", error.c_str());
    return 1;
  }
  auto file = bx::script::ControlFile::Open(
      bx::script::FindControlFile(ocx_option, BXLIST_DEFAULT_OCX), &error);
  if (!file) {
    std::fprintf(stderr, "bxlist: %s\n", error.c_str());
    return 1;
  }

  // The hosts the script makes, oldest first; a host that ends leaves the
  // list, and when the shown one ends the window closes.
  std::vector<bx::soft::SoftContainer*> hosts;
  bx::soft::SoftContainer* shown = nullptr;
  bool shown_ended = false;
  bx::script::HostHooks hooks;
  lua_State* L = luaL_newstate();
  if (!L) {
    std::fputs("bxlist: out of memory\n", stderr);
    return 1;
  }
  // A script usually keeps its host in a local of the main chunk, which is
  // garbage once the chunk returns; the newest host is therefore pinned in
  // the registry so that the collector cannot end it under the window. The
  // binding calls `made` with the new host on top of the stack; the check
  // makes sure of that (a host made in a coroutine is not pinned).
  hooks.made = [&](bx::soft::SoftContainer& c) {
    hosts.push_back(&c);
    if (lua_gettop(L) > 0 && bx::script::ToContainer(L, -1) == &c) {
      lua_pushvalue(L, -1);
      lua_setfield(L, LUA_REGISTRYINDEX, kPinnedHostKey);
    }
  };
  // A handler that fails while the user drives the window is reported at
  // once; the window stays open, and the program ends with status 1.
  bool handler_failed = false;
  hooks.handler_error = [&](const std::string& message) {
    std::fprintf(stderr, "bxlist: %s\n", message.c_str());
    handler_failed = true;
  };
  hooks.ending = [&](bx::soft::SoftContainer& c) {
    std::erase(hosts, &c);
    if (&c == shown) shown_ended = true;
  };

  luaL_openlibs(L);
  bx::script::OpenBxList(L, *file, hooks);
  InstallOnClose(L);

  int status = 0;
  if (script.empty()) {
    if (luaL_dostring(L, kDefaultScript) != LUA_OK) {
      std::fprintf(stderr, "bxlist: %s\n", lua_tostring(L, -1));
      status = 1;
    }
  } else {
    status = bx::script::RunScript(L, script, script_args);
  }
  if (status == 0 && hosts.empty()) {
    std::fprintf(stderr,
                 "bxlist show: %s made no host to show; make one with "
                 "bxlist.host{width = W, height = H}\n",
                 script.c_str());
    status = 1;
  }
  if (status == 0) {
    shown = hosts.back();
    options.close_requested = &shown_ended;
    bool handlers_ok = true;
    options.closing = [&] { handlers_ok = RunCloseHandlers(L); };
    // The binding logs every event for host:events(); in a window that
    // would grow with every mouse move for as long as the window is open,
    // so the log is emptied after each batch of input (a handler still
    // sees the events of the input being handled).
    options.after_input = [&] { DropEventLog(L, shown); };
    status = bx::window::RunWindow(*shown, options, &error);
    if (status != 0) std::fprintf(stderr, "bxlist show: %s\n", error.c_str());
    if (!handlers_ok || handler_failed) status = 1;
  }
  lua_close(L);  // ends every host that is still alive
  return status;
}
