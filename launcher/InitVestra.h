// The launcher component that sits in the first scene: its settings, constants and the
// process-wide handles that other parts reach through it (the live launcher, the one script
// domain, whether an assembly load succeeded).
//
// Its sequence (creation hook, the assets-initialized and scene-loaded handlers, assembly
// loading and the entry points) lives with the script host; this header holds its data.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/io/Stream.h"

namespace platform::script {
class ScriptDomain;
}

class InitVestra : public platform::engine::Behaviour {
 public:
  // Flags handed unchanged to the script domain's constructor (the interpreter's own values).
  enum class ScriptJitFlag : int32_t {
    None = 0,
    JITOnDemand = 1,
    JITImmediately = 2,
    NoJIT = 4,
    ForceInline = 8,
  };

  static constexpr const char* DllName = "HotUpdateScripts.bytes";
  static constexpr const char* HotMainType = "HotUpdateScripts.Program";
  static constexpr const char* RunGameMethod = "RunGame";
  static constexpr const char* SetupGameMethod = "SetupGame";

  // Settings, in declaration order.
  std::optional<std::string> key;  // key of the encrypted script assembly; none by default
  ScriptJitFlag useJIT = ScriptJitFlag::JITOnDemand;
  bool usePdb = false;
  bool debug = true;

  // The decrypting stream of the last load (kept after it) and the debug-symbol stream.
  std::shared_ptr<platform::io::Stream> _fs;
  std::shared_ptr<platform::io::Stream> _pdb;

  // The live launcher; empty once it was destroyed.
  static platform::engine::Ref<InitVestra> Instance;
  // The single script domain, replaced at every assembly load.
  static inline std::shared_ptr<platform::script::ScriptDomain> Appdomain;
  // True once an assembly load succeeded; never set back.
  static inline bool Success = false;
};

inline platform::engine::Ref<InitVestra> InitVestra::Instance;
