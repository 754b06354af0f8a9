// vestra: the command line of the framework (demo for now; pack, serve and play follow).
#include <cstring>

#include "services/Log.h"
#include "tools/Demo.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "demo") != 0) {
    Vestra::Core::Log::Print("usage: vestra demo");
    return argc < 2 ? 0 : 2;
  }
  return vestra::tools::RunDemo();
}
