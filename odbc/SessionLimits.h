// The destination session's own limits, set once it is connected, so that a
// run that dies leaves no session behind holding the migration lock, table
// locks or an open transaction, and none that waits in a lock queue.
#pragma once

class DBConnection;

// The server's keepalives find a client that vanished without a word
// within two minutes, a statement under way notices a client that is gone
// within ten seconds, and a transaction left idle for an hour ends. With
// `lockWaitSeconds` above 0, a statement gives up a lock wait after as
// long. Settings the server does not know are left out.
void limitSession(const DBConnection& destination, int lockWaitSeconds);
