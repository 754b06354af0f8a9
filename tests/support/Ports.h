// A loopback port that nothing listens on right now: bound to port 0, read back, released.
// Good for "connection refused" cases and for servers that need a port number up front;
// another process may take it in between, so such servers retry.
#pragma once

namespace vestra::test {

// A port of 127.0.0.1 with no listener, or 0 when no socket could be made.
int UnusedLoopbackPort();

}  // namespace vestra::test
