// Starts the runtime with the managed API and loads script fixtures that reference it.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/managed/ManagedRuntime.h"
#include "vestra/platform/io/MemoryStream.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptRuntime.h"

namespace managed_test {

// Gives a test its own script domain: it starts the runtime, creates a new domain, reads the
// fixture's .dll and .dll.mdb whole and loads both into that domain. The debug symbols are
// required as well: if either file cannot be opened, std::runtime_error names its full path.
inline std::shared_ptr<platform::script::ScriptDomain> LoadFixture(const std::string& name) {
  StartRuntime();
  std::string path = std::string(VESTRA_MANAGED_FIXTURES) + "/" + name;
  auto read = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + p);
    return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), {}};
  };
  auto domain = platform::script::ScriptDomain::Create();
  platform::io::MemoryStream dll(read(path + ".dll")), mdb(read(path + ".dll.mdb"));
  domain->LoadAssembly(dll, &mdb);
  return domain;
}

}  // namespace managed_test
