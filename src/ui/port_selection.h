#pragma once
// Which item of the port selector stands for the stored port name.
#include <vector>

#include "common/text.h"

// An item equal to the stored name (case ignored), or equal to it followed by ":", wins;
// otherwise the first item that begins with it, as the selector's own search does, except
// that a stored name ending in a digit never picks an item whose number goes on (COM1 must
// not select COM10:). -1 when nothing matches or no name is stored: the stored text then
// stays in the field. A name the list does not hold is still the port the user named (an
// endpoint typed with -port:, a device plugged in later); switching to whichever port sorts
// first would send the next job to a printer nobody chose.
int FindStoredPortItem(const std::vector<Text>& items, const Text& stored);

// Whether the stored name could pick an item that the spooler's TCP/IP ports ("IP_...") add to
// the selector, or one of the remembered network endpoints `endpoints`, which those ports can
// push out of the selector's fifty places. A selector nobody sees needs those ports only then.
bool StoredPortMayNeedTcpIpPorts(const Text& stored, const std::vector<Text>& endpoints);
