// The JSON array of an EVENT packet -> SocketIOEvent: ["name"] or ["name", data] where data is
// an object or a string. Anything else throws SocketIOException:
//   "Invalid number of parameters received: " + count                    (not 1 or 2 elements)
//   "Invalid parameter type. " + kind + " received while expecting STRING" (element 0)
//   "Invalid argument type. " + kind + " received"                         (element 1)
// with the kind names of platform/json (NULL, STRING, NUMBER, OBJECT, ARRAY, BOOL, BAKED).
#pragma once

#include "vestra/net/SocketIOEvent.h"
#include "vestra/platform/json/JsonObject.h"

namespace Vestra::Net {

class Parser {
 public:
  SocketIOEvent Parse(const platform::json::JsonObject& json) const;
};

}  // namespace Vestra::Net
