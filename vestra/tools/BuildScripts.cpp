/*
 * Turns a folder of C# sources into the encrypted script assembly of a game folder.
 * RunBuildScripts settles the key first, so a missing or badly sized key ends the command before
 * any compiling. It then lists the sources, runs the compiler as a child process into a fresh
 * temporary folder, and encrypts and writes the result from there, so the game folder is not
 * touched until the compiler has succeeded. The helpers report failure by throwing; one catch
 * block turns that into a line on stderr and an error exit code, and removes the temporary folder.
 */
#include "vestra/tools/BuildScripts.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "vestra/launcher/CryptoHelper.h"
#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/tools/ExitCodes.h"
#include "vestra/tools/Keys.h"
#include "vestra/tools/Output.h"

extern char** environ;

namespace vestra::tools {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDllFolder = "Assets/HotUpdateResources/Dll";
constexpr const char* kAssembly = "HotUpdateScripts.bytes";
constexpr const char* kSymbols = "HotUpdateScripts.mdb.bytes";

std::vector<std::string> Sources(const fs::path& root) {
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.starts_with(".") || name == "bin" || name == "obj")) {
      // The iterator would otherwise enter this folder on the next step; `continue` alone skips
      // just the folder's own entry.
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().extension() == ".cs") files.push_back(it->path().string());
  }
  // Directory iteration has no defined order, so sorting gives the compiler the same command line
  // for the same tree.
  std::sort(files.begin(), files.end());
  return files;
}

// Runs the program with these arguments (no shell); its output goes where ours goes, or with
// `capture` into that file.
int Run(const std::vector<std::string>& args, const fs::path& capture = {}) {
  // The pointers refer to the strings in `args`, which must stay unchanged until the spawn
  // returns. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Our buffered text goes out first, or it could appear after the child's messages.
  std::fflush(stdout);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!capture.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Stderr becomes a duplicate of the opened file, so both streams share one write position and
    // do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // Looks the program up in PATH. The error is the return value, not errno, hence strerror(err)
  // below.
  int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) throw std::runtime_error("cannot run " + args[0] + ": " + std::strerror(err) + " (install mono-mcs, or pass --mcs)");
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error(std::string("waiting for the compiler: ") + std::strerror(errno));
  // A child ended by a signal has no exit code, so it gets 128 plus the signal number: signal 9
  // gives 137. Callers can thus treat any nonzero result as failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), {}};
}

// Through a temporary file beside it, renamed over the old one.
void WriteAtomically(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  const fs::path temp = path.string() + ".tmp";
  {
    // The inner scope closes the stream before the rename, so the file takes its final name after
    // its buffer has been flushed.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + temp.string());
  }
  // Both names are in the same folder, so the rename replaces the old file in one step and a
  // reader sees either the old or the new content.
  fs::rename(temp, path);
}

std::vector<uint8_t> Encrypt(const std::vector<uint8_t>& plain, const std::string& key) {
  // CryptoHelper reports its failures as console lines; they are the reason shown here.
  platform::engine::ConsoleCapture errors;
  auto encrypted = Vestra::Core::CryptoHelper::AesEncrypt(std::span<const uint8_t>(plain), std::string_view(key));
  if (!encrypted) {
    std::string why;
    for (const std::string& line : errors.Lines()) why += (why.empty() ? "" : "; ") + line;
    throw std::runtime_error("the assembly could not be encrypted: " + why);
  }
  return *encrypted;
}

}  // namespace

int RunBuildScripts(const BuildScriptsCommand& command) {
  // The order is --key, then the key file, then the environment. The variable is consulted only
  // when neither option was given, so an unreadable key file is an error and not a silent switch
  // to another key.
  std::string key = command.key;
  if (key.empty() && command.keyFile.empty()) key = ScriptKey({}, {});  // $VESTRA_SCRIPT_KEY
  if (key.empty() && !command.keyFile.empty()) {
    std::ifstream in(command.keyFile);
    if (!in || !std::getline(in, key)) {
      std::fprintf(stderr, "vestra build-scripts: cannot read a key from %s\n", command.keyFile.c_str());
      return kExitUsage;
    }
    // getline drops the newline but keeps the carriage return of a CRLF file, which would make a
    // 16-byte key 17 bytes long.
    if (!key.empty() && key.back() == '\r') key.pop_back();
  }
  if (key.empty()) {
    std::fprintf(stderr, "vestra build-scripts: pass the key of the script assembly with --key or --key-file, or in $%s (make one "
                 "with `vestra keygen`)\n", kScriptKeyVariable);
    return kExitUsage;
  }
  if (std::string problem = KeyLengthProblem(key); !problem.empty()) {
    std::fprintf(stderr, "vestra build-scripts: %s\n", problem.c_str());
    return kExitUsage;
  }

  // Declared outside the try so that the catch block can remove it. It stays empty until the
  // folder exists, and an empty path means there is nothing to clean up.
  fs::path work;
  try {
    std::error_code ec;
    if (!fs::is_directory(command.sources, ec))
      throw std::runtime_error("'" + command.sources + "' is not a folder of C# sources");
    const std::vector<std::string> sources = Sources(command.sources);
    if (sources.empty()) throw std::runtime_error("no .cs files below '" + command.sources + "'");
    const std::string engine = command.engineDll.empty() ? Vestra::Core::ManagedApi::AssemblyPath() : command.engineDll;
    if (command.engineDll.empty()) {
      if (std::string missing = Vestra::Core::ManagedApi::MissingText(); !missing.empty())
        throw std::runtime_error(missing + "; or pass --engine-dll");
    } else if (!fs::is_regular_file(engine, ec)) {
      throw std::runtime_error("--engine-dll: " + engine + " is not a file (pass the managed API Vestra.Engine.dll)");
    }

    std::string pattern = (fs::temp_directory_path() / "vestra-scripts-XXXXXX").string();
    // mkdtemp replaces the X's in `pattern` itself, so afterwards the string holds the real folder
    // name.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error(std::string("cannot create a temporary folder: ") + std::strerror(errno));
    work = pattern;
    const fs::path dll = work / "HotUpdateScripts.dll";
    std::vector<std::string> args = {command.mcs, "-nologo", "-target:library", "-out:" + dll.string(), "-r:" + engine};
    for (const std::string& r : command.references) args.push_back("-r:" + r);
    args.push_back(command.debug ? "-debug" : "-optimize+");
    args.insert(args.end(), sources.begin(), sources.end());
    // -q: the compiler's messages only when it fails.
    const bool quiet = CurrentVerbosity() == Verbosity::Quiet;
    if (!quiet)
      std::printf("compiling %zu C# files against %s%s\n", sources.size(), engine.c_str(), command.debug ? " (with debug symbols)" : "");
    // An empty path tells Run not to capture, and the compiler then writes straight to our own
    // output.
    const fs::path messages = quiet ? work / "mcs.out" : fs::path();
    if (int status = Run(args, messages); status != 0) {
      if (quiet) {
        // The captured messages must be shown before the throw, because the catch block deletes
        // the folder that holds them.
        const std::vector<uint8_t> text = ReadBytes(messages);
        std::fwrite(text.data(), 1, text.size(), stderr);
      }
      throw std::runtime_error(command.mcs + " failed (exit " + std::to_string(status) + "); its messages are above");
    }

    const fs::path target = fs::path(command.game) / kDllFolder;
    const std::vector<uint8_t> assembly = ReadBytes(dll);
    WriteAtomically(target / kAssembly, Encrypt(assembly, key));
    // The AES variant follows from the key length in bytes: 16 gives AES-128, 24 gives AES-192 and
    // 32 gives AES-256.
    std::printf("wrote %s (%zu bytes of assembly, AES-%zu)\n", (target / kAssembly).string().c_str(), assembly.size(),
                key.size() * 8);
    if (command.debug) {
      // The compiler's symbol file is looked for under the full name of the assembly plus .mdb,
      // here HotUpdateScripts.dll.mdb.
      const fs::path symbols = dll.string() + ".mdb";
      if (fs::exists(symbols, ec)) {
        WriteAtomically(target / kSymbols, Encrypt(ReadBytes(symbols), key));
        std::printf("wrote %s (debug symbols)\n", (target / kSymbols).string().c_str());
      }
    } else {
      fs::remove(target / kSymbols, ec);  // symbols of an earlier debug build no longer match
    }
    // With the error code overload a failed cleanup does not throw, so it cannot turn a finished
    // build into an error.
    fs::remove_all(work, ec);
    return kExitSuccess;
  } catch (const std::exception& e) {
    std::error_code ec;
    if (!work.empty()) fs::remove_all(work, ec);
    std::fprintf(stderr, "vestra build-scripts: %s\n", e.what());
    return kExitError;
  }
}

}  // namespace vestra::tools
