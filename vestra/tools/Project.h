// The project file of a game folder, vestra.json, and `vestra init NAME`, which writes a working
// game folder with one (docs/tools.md, "The project file").
//
//   {
//     "name": "mygame",
//     "platform": "LinuxPlayer",                          the player's platform (pack's folder)
//     "scripts": "Scripts",                               C# sources (build-scripts)
//     "game": "Game",                                     what pack packs
//     "site": "site",                                     what serve serves; pack writes
//                                                         site/hot/DLC/<platform folder>
//     "port": 8000,                                       serve's port
//     "baseUrls": ["http://127.0.0.1:8000/hot/DLC/"],     the player's servers, tried in turn
//     "keyFile": "key.txt",                               the script key (build-scripts, play)
//     "signingKey": "keys/release.key",                   pack --sign ("" or missing file: unsigned)
//     "publicKey": "keys/release.key.pub",                play --public-key (when the file is there)
//     "scene": "Game.scene",                              play --game-scene; play runs the scripts
//     "data": "player"                                    play --data
//   }
//
// Every field may be left out (the defaults above); paths are relative to the folder of
// vestra.json. build-scripts, pack, serve and play look for vestra.json in the working directory
// and its parents, and take from it what their command line leaves out: in a game folder a team
// types `vestra build-scripts`, `vestra pack` (the next version: one above the output's), `vestra
// serve` and `vestra play`. An option on the command line always wins; a pack into another
// output than the project's takes only the game folder from it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vestra::tools {

struct BuildScriptsCommand;
struct PackCommand;
struct PlayOptions;
struct ServeCommand;

inline constexpr const char* kProjectFile = "vestra.json";

struct Project {
  std::filesystem::path root;  // the folder of vestra.json
  std::string name;
  std::string platform = "LinuxPlayer";
  std::string scripts = "Scripts";
  std::string game = "Game";
  std::string site = "site";
  int port = 8000;
  std::vector<std::string> baseUrls;
  std::string keyFile = "key.txt";
  std::string signingKey = "keys/release.key";
  std::string publicKey = "keys/release.key.pub";
  std::string scene = "Game.scene";
  std::string data = "player";

  // root / relative ("" stays "").
  std::string Path(const std::string& relative) const;
  // Where pack writes: site/hot/DLC/<the platform's bundle folder>. Throws for an unknown platform.
  std::string Output() const;
};

// Reads a project file; throws std::runtime_error naming the file and what is wrong in it.
Project ReadProject(const std::filesystem::path& file);
// vestra.json in the working directory or the nearest parent; nullopt when there is none.
// Throws as ReadProject.
std::optional<Project> FindProject();

// What a command line left out, from the project.
void ApplyProject(const Project& project, BuildScriptsCommand& command);
void ApplyProject(const Project& project, PackCommand& command);
void ApplyProject(const Project& project, ServeCommand& command, bool portGiven);
void ApplyProject(const Project& project, PlayOptions& options);

struct InitCommand {
  std::string name;  // the folder to make, and the game's name
  std::string platform = "LinuxPlayer";
  int port = 8000;
};
// `vestra init NAME`: a game folder that builds, packs, serves and plays as it is: vestra.json,
// C# scripts, a scene that binds a behaviour, a text, the script key (key.txt, 0600) and a
// release signing key pair (keys/, 0700). 1 when NAME exists and is not an empty folder.
int RunInit(const InitCommand& command);

}  // namespace vestra::tools
