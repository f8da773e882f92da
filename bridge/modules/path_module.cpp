/*
 * Answers page commands about path text and base directories. Each command is built by one wrapper
 * that runs a function giving an Answer, then sends its JSON or its error text as the reply. Path
 * arguments pass a check for NUL characters and UTF-8 that is attached to the argument itself, so
 * the functions read them without checking again. Text that comes from the system instead goes
 * through system_path before it is returned. Only resolve_directory uses the module's own members;
 * the other answers depend on their arguments, and resolve on the process's working directory as
 * well.
 */
#include "bridge/modules/path_module.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/posix_path.h"
#include "base/utf8.h"
#include "bridge/page_scripts.h"

namespace bridge::modules {

namespace {

using Answer = PathModule::Answer;

// Asks the replacing function whether it had anything to replace; the copy it may write is thrown
// away.
bool is_valid_utf8(std::string_view text) {
  std::string replaced;
  return !base::utf8::replace_ill_formed(text, replaced);
}

// Page text is valid UTF-8 once the JSON reader has taken it, but a payload built elsewhere
// need not be; and no path the system can use holds a NUL.
std::optional<std::string> path_problem(const std::string& path) {
  if (path.find('\0') != std::string::npos) return "a path must not contain a NUL character";
  if (!is_valid_utf8(path)) return "a path must be valid UTF-8";
  return std::nullopt;
}

// get_ref throws when the value is not a string, so this check belongs only on arguments declared
// as ArgType::String.
std::optional<std::string> check_path(const nlohmann::json& value) {
  return path_problem(value.get_ref<const std::string&>());
}

// Stops at the first bad element, so the page hears of one problem at a time. An empty array
// passes.
std::optional<std::string> check_paths(const nlohmann::json& value) {
  for (const nlohmann::json& element : value) {
    // The reader's own text for an element of the wrong type, as for any argument.
    if (!element.is_string()) {
      // The read is made only for its exception: asking a number such as 5 for a string throws,
      // and the message becomes the answer. Control therefore reaches the get_ref below with
      // strings only.
      try {
        (void)element.get<std::string>();
      } catch (const nlohmann::json::exception& e) {
        return std::string(e.what());
      }
    }
    if (auto problem = path_problem(element.get_ref<const std::string&>())) return problem;
  }
  return std::nullopt;
}

const Arg kPathArg{"path", ArgType::String, Presence::Required, check_path};
const Arg kPathsArg{"paths", ArgType::Array, Presence::Required, check_paths};

// The conversion to strings would throw on an element of another type; check_paths has already
// refused those.
std::vector<std::string> paths_of(const Invocation& i) {
  return i.args.get<nlohmann::json>("paths").get<std::vector<std::string>>();
}

const std::string& path_of(const Invocation& i) { return i.args.get<std::string>("path"); }

// Paths the system hands out (environment, working directory) go back only as valid UTF-8:
// JSON cannot carry the others, and a replacement character would name a different file.
Answer system_path(std::string path, std::string_view what) {
  if (!is_valid_utf8(path)) return base::Unexpected{"the " + std::string(what) + " is not valid UTF-8"};
  return nlohmann::json(std::move(path));
}

// Grows the buffer until the path fits. It starts at 4096 bytes and doubles on ERANGE, so eight
// doublings reach 1048576 bytes, and an ERANGE at that size is reported as an error.
base::Result<std::string, std::string> working_directory() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Any errno but ERANGE ends the loop at once, since a larger buffer would not help.
    if (errno != ERANGE || buffer.size() >= (1u << 20))
      return base::Unexpected{std::string("cannot read the working directory: ") + std::strerror(errno)};
    buffer.resize(buffer.size() * 2);
  }
  // getcwd ends the path with a NUL inside a larger buffer. Without this cut the padding NULs
  // would stay part of the string.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

}  // namespace

// The one place where an Answer becomes a reply, so the functions themselves never reply and each
// call gets a single one.
Command PathModule::command(std::string name, Execution execution, std::vector<Arg> args,
                            std::function<Answer(const Invocation&)> answer) {
  return {std::move(name), execution, std::move(args), [answer = std::move(answer)](Invocation i) {
            auto result = answer(i);
            if (!result.has_value()) return (void)i.reply_error(result.error());
            i.reply_json(result.value());
          }};
}

PathModule::PathModule(DirectorySources sources, DirectoryLayout layout)
    : Module("path",
             {
                 // Reads the user database and a file: off the main thread.
                 command("resolve_directory", Execution::Task,
                         {{"directory", ArgType::String},
                          {"path", ArgType::String, Presence::Optional, check_path}},
                         [this](const Invocation& i) { return resolve_directory(i); }),
                 command("normalize", Execution::Immediate, {kPathArg}, normalize),
                 command("join", Execution::Immediate, {kPathsArg}, join),
                 command("resolve", Execution::Immediate, {kPathsArg}, resolve),
                 command("dirname", Execution::Immediate, {kPathArg}, dirname),
                 command("basename", Execution::Immediate,
                         {kPathArg, {"ext", ArgType::String, Presence::Optional}}, basename),
                 command("extname", Execution::Immediate, {kPathArg}, extname),
                 command("is_absolute", Execution::Immediate, {kPathArg}, is_absolute),
             }),
      m_sources(std::move(sources)),
      m_layout(layout) {}

std::vector<platform::PageScript> PathModule::page_scripts() const {
  return {{std::string(page::path_module_script()), platform::FrameScope::MainFrameOnly}};
}

// Runs as a task off the main thread, so it should only read m_sources and m_layout, which are set
// in the constructor.
Answer PathModule::resolve_directory(const Invocation& i) const {
  const std::string& name = i.args.get<std::string>("directory");
  const auto directory = parse_base_directory(name);
  if (!directory)
    return base::Unexpected{
        argument_error(i.command, "directory", "unknown directory \"" + name + "\"").message};

  // A directory that cannot be resolved ends the call here with that error as the answer.
  std::string path = QUORVANE_TRY(resolve_base_directory(*directory, m_layout, m_sources));
  if (const std::string* below = i.args.find<std::string>("path"))
    path = base::posix_path::join({path, *below});
  return system_path(std::move(path), name + " directory");
}

Answer PathModule::normalize(const Invocation& i) {
  return nlohmann::json(base::posix_path::normalize(path_of(i)));
}

Answer PathModule::join(const Invocation& i) {
  return nlohmann::json(base::posix_path::join(paths_of(i)));
}

Answer PathModule::resolve(const Invocation& i) {
  auto cwd = QUORVANE_TRY(working_directory());
  // The given paths were checked as arguments, so ill-formed bytes in the result can only come
  // from the working directory, which is what the error names.
  return system_path(base::posix_path::resolve(paths_of(i), cwd), "working directory");
}

Answer PathModule::dirname(const Invocation& i) {
  return nlohmann::json(base::posix_path::dirname(path_of(i)));
}

Answer PathModule::basename(const Invocation& i) {
  // A missing "ext" is passed on as an empty string.
  const std::string* ext = i.args.find<std::string>("ext");
  return nlohmann::json(base::posix_path::basename(path_of(i), ext ? *ext : std::string()));
}

Answer PathModule::extname(const Invocation& i) {
  return nlohmann::json(base::posix_path::extname(path_of(i)));
}

Answer PathModule::is_absolute(const Invocation& i) {
  return nlohmann::json(base::posix_path::is_absolute(path_of(i)));
}

}  // namespace bridge::modules
