// A destination session's own limits, set once it is connected, so that a
// run that dies leaves no session behind holding the migration lock, table
// locks or an open transaction, and none that waits in a lock queue; and so
// that no session of a run is ended for sitting idle while another works.
#pragma once

class DBConnection;

// The server's keepalives find a client that vanished without a word
// within two minutes, a statement under way notices a client that is gone
// within ten seconds, a transaction left idle for an hour ends, and a
// session idle outside a transaction is never ended for it (whatever
// idle_session_timeout the login or the database has). With
// `lockWaitSeconds` above 0, a statement gives up a lock wait after as
// long. Settings the server does not know are left out.
void limitSession(const DBConnection& destination, int lockWaitSeconds);

// The same limits, without a lock wait limit, for a session that only looks
// on: the run's lock_timeout stays the run's.
void limitObserverSession(const DBConnection& observer);
