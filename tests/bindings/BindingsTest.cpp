// The bindings against the managed API as built (Vestra.Engine.dll, read through the real
// runtime): every method marked [MethodImpl(MethodImplOptions.InternalCall)] has a native
// binding, every binding serves such a method, the start-up list registers each one with the
// runtime, each binding file is named after the managed source file that declares its externs,
// and the redirection forms that the bindings serve are the table a script domain records. A
// missing binding fails here, not in a player's hands at run time.
#include <gtest/gtest.h>

#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/tokentype.h>
#include <mono/metadata/attrdefs.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/managed/ManagedRuntime.h"
#include "vestra/bindings/Bindings.h"
#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/script_bridge/Redirections.h"
#include "vestra/script_bridge/RegisterHelpers.h"

namespace {

namespace fs = std::filesystem;
using Vestra::Bindings::InternalCall;

// The runtime's name of a class for internal calls: "Namespace.Name", "Outer/Inner" when nested.
std::string IcallClassName(MonoClass* klass) {
  if (MonoClass* outer = mono_class_get_nesting_type(klass))
    return IcallClassName(outer) + "/" + mono_class_get_name(klass);
  std::string ns = mono_class_get_namespace(klass);
  return (ns.empty() ? "" : ns + ".") + mono_class_get_name(klass);
}

// Every extern of the managed API assembly, by the name its binding takes, read in a script
// domain that loaded the assembly.
class ManagedExterns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    managed_test::StartRuntime();
    domain_ = platform::script::ScriptDomain::Create();
    MonoImage* image = mono_assembly_get_image(domain_->LoadAssemblyFile(Vestra::Core::ManagedApi::AssemblyPath()));
    const int types = mono_image_get_table_rows(image, MONO_TABLE_TYPEDEF);
    for (int row = 1; row <= types; ++row) {
      MonoClass* klass = mono_class_get(image, MONO_TOKEN_TYPE_DEF | row);
      if (klass == nullptr) continue;
      void* iter = nullptr;
      while (MonoMethod* m = mono_class_get_methods(klass, &iter)) {
        std::uint32_t implFlags = 0;
        mono_method_get_flags(m, &implFlags);
        if (implFlags & MONO_METHOD_IMPL_ATTR_INTERNAL_CALL)
          externs_.emplace(IcallClassName(klass) + "::" + mono_method_get_name(m), m);
      }
    }
  }

  // Before the exit: the host's registry of live domains does not outlive main.
  static void TearDownTestSuite() { domain_.reset(); }

  static std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += "\n  " + l;
    return s;
  }

  static std::string ReadSource(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // An extern declaration of a method of that name in C# source: "static extern long X(".
  static std::regex ExternDeclaration(const std::string& method) {
    return std::regex("\\bextern\\s[^;(]*\\b" + method + "\\s*\\(");
  }

  // The managed sources that declare an extern method of that name: "managed/UI.cs".
  static std::string DeclaredIn(const std::string& method) {
    const std::regex declaration = ExternDeclaration(method);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(VESTRA_SOURCE_DIR) / "vestra/managed"))
      if (entry.path().extension() == ".cs" && std::regex_search(ReadSource(entry.path()), declaration))
        names.insert(entry.path().filename().string());
    std::string files;
    for (const std::string& n : names) files += (files.empty() ? "managed/" : " or managed/") + n;
    return files.empty() ? "no managed source" : files;
  }

  static inline std::shared_ptr<platform::script::ScriptDomain> domain_;
  static inline std::multimap<std::string, MonoMethod*> externs_;
};

TEST_F(ManagedExterns, EveryExternHasABindingAndEveryBindingAnExtern) {
  ASSERT_FALSE(externs_.empty()) << "no extern found in " << Vestra::Core::ManagedApi::AssemblyPath();
  std::map<std::string, std::string> bound;  // name -> file
  std::vector<std::string> twice, unused, missing;
  for (const InternalCall& call : Vestra::Bindings::InternalCalls()) {
    if (!bound.emplace(call.name, call.file).second)
      twice.push_back(call.name + " (vestra/bindings/" + call.file + ".cpp and vestra/bindings/" + bound[call.name] + ".cpp)");
    if (!externs_.contains(call.name))
      unused.push_back(call.name + " (vestra/bindings/" + call.file + ".cpp)");
  }
  for (auto it = externs_.begin(); it != externs_.end(); it = externs_.upper_bound(it->first))
    if (!bound.contains(it->first))
      missing.push_back(it->first + " (declared in " + DeclaredIn(mono_method_get_name(it->second)) + ")");

  EXPECT_TRUE(missing.empty()) << "externs of Vestra.Engine.dll without a native binding (bind each in the file of "
                                  "vestra/bindings/ named after its managed source):"
                               << Join(missing);
  EXPECT_TRUE(unused.empty()) << "bindings that no extern of Vestra.Engine.dll uses (a renamed or removed extern?):"
                              << Join(unused);
  EXPECT_TRUE(twice.empty()) << "externs bound twice (the later binding would win):" << Join(twice);
}

TEST_F(ManagedExterns, TheStartUpListRegistersEachBindingWithTheRuntime) {
  std::map<std::string, const void*> functions;
  for (const InternalCall& call : Vestra::Bindings::InternalCalls()) functions.emplace(call.name, call.function);
  for (const auto& [name, method] : externs_) {
    auto it = functions.find(name);
    if (it == functions.end()) continue;  // the test above names it
    EXPECT_EQ(mono_lookup_internal_call(method), it->second) << name;
  }
}

TEST_F(ManagedExterns, EachBindingFileIsNamedAfterTheManagedSourceThatDeclaresItsExterns) {
  const fs::path root(VESTRA_SOURCE_DIR);
  std::map<std::string, std::string> sources;  // file -> managed source text
  for (const InternalCall& call : Vestra::Bindings::InternalCalls()) {
    const fs::path cs = root / "vestra/managed" / (call.file + ".cs");
    ASSERT_TRUE(fs::exists(root / "vestra/bindings" / (call.file + ".cpp"))) << call.file << ": no vestra/bindings/" << call.file << ".cpp";
    ASSERT_TRUE(fs::exists(cs)) << "vestra/bindings/" << call.file << ".cpp names no managed source: no " << cs;
    auto [it, added] = sources.emplace(call.file, std::string());
    if (added) it->second = ReadSource(cs);
    const std::string method = call.name.substr(call.name.rfind("::") + 2);
    EXPECT_TRUE(std::regex_search(it->second, ExternDeclaration(method)))
        << call.name << " is bound in vestra/bindings/" << call.file << ".cpp, but managed/" << call.file
        << ".cs declares no extern " << method << " (declared in " << DeclaredIn(method) << ")";
  }
}

TEST_F(ManagedExterns, TheRedirectionTableOfADomainHoldsEveryFormTheBindingsServe) {
  Vestra::Helper::RegisterCLRMethodRedirectionHelper::HelperRegister(domain_);  // as step 2 of the launcher's sequence
  const auto& table = Vestra::Helper::Redirections(*domain_);
  std::vector<std::string> undeclared;
  size_t forms = 0;
  for (const InternalCall& call : Vestra::Bindings::InternalCalls())
    for (const auto& form : call.serves) {
      ++forms;
      if (!table.Find(form.type, form.method, form.parameters, form.genericArity))
        undeclared.push_back(form.Display() + " (row " + std::to_string(form.row) + ", served by " + call.name +
                             " in vestra/bindings/" + call.file + ".cpp)");
    }
  EXPECT_TRUE(undeclared.empty()) << "redirection forms that Vestra.Engine.dll declares as no public method (a renamed "
                                     "method or parameter type?), so no domain records them:"
                                  << Join(undeclared);
  EXPECT_EQ(table.Entries().size(), forms);
  // The table in row order, as the bindings installed them.
  const auto expected = Vestra::Bindings::RedirectionForms();
  ASSERT_EQ(Vestra::Helper::ServedForms().size(), expected.size());
  for (size_t i = 0; i < expected.size() && i < table.Entries().size(); ++i)
    EXPECT_EQ(table.Entries()[i].Display(), expected[i].Display()) << i;
}

}  // namespace
