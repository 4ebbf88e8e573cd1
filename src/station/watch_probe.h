#pragma once
// Whether a printer waits in Download Mode at a named port: the first question of the
// information query, asked briefly, and the port closed again.
#include <cstdint>
#include <string>

// True when the port opened and the boot loader answered its revision query within
// `waitMs`. A port that cannot be opened or stays silent answers false; its diagnostic lines
// are the caller's to show or drop (see InPresenceProbe).
bool BootLoaderAnswers(const std::string& port, int32_t xonXoff, uint32_t waitMs);

// True on a thread while it runs BootLoaderAnswers: an absent printer is the normal case
// there, and its failures are no news.
bool InPresenceProbe();
