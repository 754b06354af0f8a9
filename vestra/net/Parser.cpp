/*
 * Turns the JSON array of an event into its name and optional data, checking the element count
 * first, then the name, then the data, so the first mismatch decides which exception is thrown.
 */
#include "vestra/net/Parser.h"

#include <string>

#include "vestra/net/SocketIOException.h"

namespace Vestra::Net {

using platform::json::Kind;
using platform::json::KindName;

SocketIOEvent Parser::Parse(const platform::json::JsonObject& json) const {
  size_t count = json.Count();
  if (count < 1 || count > 2) throw SocketIOException("Invalid number of parameters received: " + std::to_string(count));
  auto name = json.At(0);
  if (name->kind() != Kind::String)
    throw SocketIOException(std::string("Invalid parameter type. ") + KindName(name->kind()) +
                            " received while expecting " + KindName(Kind::String));
  if (count == 1) return SocketIOEvent(name->str());
  // Numbers and arrays are refused here too: ["a",5] throws, while ["a","5"] passes.
  auto data = json.At(1);
  if (data->kind() != Kind::Object && data->kind() != Kind::String)
    throw SocketIOException(std::string("Invalid argument type. ") + KindName(data->kind()) + " received");
  return SocketIOEvent(name->str(), std::move(data));
}

}  // namespace Vestra::Net
