// `vestra build-scripts SOURCES GAME --key KEY`: the game's script assembly, ready for `pack`.
//
//   1. every *.cs file below SOURCES (hidden folders, bin/ and obj/ skipped) is compiled by mcs
//      into a library assembly against the managed API (Vestra.Engine.dll) and any --reference;
//      --debug adds debug symbols;
//   2. the assembly is encrypted with the key (AES, ECB, PKCS7: what the launcher's decrypting
//      stream reads; the key must have 16, 24 or 32 bytes);
//   3. the result is written to GAME/Assets/HotUpdateResources/Dll/HotUpdateScripts.bytes, the
//      resource the launcher loads (with --debug also HotUpdateScripts.mdb.bytes, the symbols
//      encrypted the same way), through a temporary file, so a failed step leaves the old one.
//
// The key comes from --key or from the first line of --key-file (which keeps it out of the
// shell's history); it is never printed.
#pragma once

#include <string>
#include <vector>

namespace vestra::tools {

struct BuildScriptsCommand {
  std::string sources;                  // folder of C# sources
  std::string game;                     // the resource folder `pack` reads
  std::string key;
  std::string keyFile;
  bool debug = false;
  std::string mcs = "mcs";
  std::string engineDll;                // "" = the managed API this build made
  std::vector<std::string> references;  // more assemblies to compile against
};

// 0; 2 for a missing or refused key; 1 when there are no sources, mcs fails (its messages are
// shown) or a file cannot be written.
int RunBuildScripts(const BuildScriptsCommand& command);

}  // namespace vestra::tools
