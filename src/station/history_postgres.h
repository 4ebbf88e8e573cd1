#pragma once
// The history on a PostgreSQL server shared by a factory's stations. The client library is
// loaded only when a server is named: it and what it pulls in (TLS, Kerberos, LDAP) would
// otherwise weigh on every child a station starts.
#include <memory>
#include <string>

#include "station/history_store.h"

// Connects to the server the URL names (connect_timeout 3 s unless the URL sets one; a password
// may also come from PGPASSWORD or ~/.pgpass) and creates the schema when it is missing. Null
// with `diagnostic` set (one line, the URL's password masked) when the server cannot be reached
// or refuses; builds without the client say so in `diagnostic`.
std::unique_ptr<HistoryStore> ConnectPostgresHistory(const std::string& url, std::string& diagnostic);
