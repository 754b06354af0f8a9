// The Socket.IO client's callbacks: the tree's callback with an identity
// (platform/callbacks/Callback.h), so that the one registered with On can be removed with Off.
//
//   Callback<const SocketIOEvent&> onNews = [](const SocketIOEvent& e) { ... };
//   socket.On("news", onNews);
//   socket.Off("news", onNews);        // copies of one Callback are the same callback
#pragma once

#include "vestra/platform/callbacks/Callback.h"

namespace Vestra::Net {

template <class... Args>
using Callback = platform::callbacks::Callback<void(Args...)>;

}  // namespace Vestra::Net
