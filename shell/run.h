#pragma once

// The program's spine: assembles the application, builds the context on its own thread,
// hands the main thread to the event loop and turns every way of ending into an exit status.

#include <chrono>
#include <cstddef>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/entropy.h"
#include "base/result.h"
#include "config/context.h"
#include "platform/app.h"
#include "platform/context_menu.h"
#include "services/opener/opener_module.h"
#include "services/recovery/recovery.h"
#include "shell/invoke_key.h"
#include "shell/program_context.h"

namespace shell {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFatal = 101;

// The context and its access policy are built on a thread of their own, with a stack large
// enough for everything their factory parses.
inline constexpr std::size_t kContextThreadStackSize = 8388608;  // 8 MiB
inline constexpr std::string_view kContextThreadName = "create-gen-ctx";
static_assert(kContextThreadName.size() <= 15, "thread names hold at most 15 characters");

using ContextFactory = std::function<base::Result<ProgramContext, config::ContextError>()>;

struct ThreadSpec {
  std::string_view name;
  std::size_t stack_size = 0;
};
// Runs `body` on a new thread made as `thread` asks and waits until it has finished. Fails with the
// system's error text, without running `body`, when the thread cannot be created.
using ThreadStarter =
    std::function<base::Result<void, std::string>(const ThreadSpec&, std::function<void()>)>;

// The ThreadStarter the program uses: a POSIX thread with the stack size and name asked for.
base::Result<void, std::string> run_on_posix_thread(const ThreadSpec& thread,
                                                    std::function<void()> body);

// Seams for tests; the defaults are the program's own.
struct RunOptions {
  ContextFactory make_context = [] { return make_program_context(); };
  std::ostream* error_stream = &std::cerr;
  ThreadStarter start_thread = run_on_posix_thread;
  RandomSource random = base::fill_random;
  // What open_url starts; whole-program tests put a recording program in their place.
  services::opener::Programs opener_programs = services::opener::build_programs();
  // Called once the context is built, just before the builder runs: what needs the context
  // or the invoke key (the command bridge) is added to the builder here.
  std::function<void(platform::AppBuilder&, const config::AppContext&, const InvokeKey&)> before_run;
  // What the crash handling measures "soon after the last reload" with.
  services::recovery::Clock clock = std::chrono::steady_clock::now;
  // Sees every context menu: what the engine offered and the menu shown in its place. Only
  // test builds watch; the program shows the menu and records nothing.
  std::function<void(const platform::ContextMenuRequest&,
                     const std::vector<platform::ContextMenuEntry>&)>
      context_menu_shown;
};

// Returns the process's exit status: 0 for every ordinary end, 101 after a fatal report.
int run(platform::AppBuilder& builder, const RunOptions& options = {});

// The configuration the builder runs with: identity, the windows with their resolved start
// addresses, the window icon, the standard application menu bar.
base::Result<platform::AppConfig, std::string> app_config_from(const config::AppContext& context);

}  // namespace shell
