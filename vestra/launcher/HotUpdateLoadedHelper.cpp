/*
 * Writes one fixed line to the engine console and ignores the script domain it is handed.
 */
#include "vestra/launcher/HotUpdateLoadedHelper.h"

#include "vestra/platform/engine/Console.h"

void HotUpdateLoadedHelper::Init(const std::shared_ptr<platform::script::ScriptDomain>&) {
  platform::engine::Console::Log(Message);
}
