#pragma once
// The --history-db value: a local file path or a shared server's URL.
#include <string>

// "postgresql://..." or "postgres://..." (the two prefixes libpq takes), any letter case.
bool IsPostgresUrl(const std::string& text);

// The URL as diagnostics may show it: a password in the user part ("user:secret@") or in a
// "password=" parameter becomes "***"; everything else is kept so the server can be told apart.
std::string MaskedUrl(const std::string& url);
