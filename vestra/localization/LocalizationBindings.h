// The internal calls of Vestra.Core.Localization, and the LocalizedText component type; started
// by the launcher's start-up list.
#pragma once

namespace Vestra::Core {

void RegisterLocalizationCalls();

}  // namespace Vestra::Core
