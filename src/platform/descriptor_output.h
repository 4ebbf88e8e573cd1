#pragma once
// Writing whole lines to a descriptor the caller names (--events-fd=N), unbuffered, so that
// a reader sees every line as soon as it is complete and never a part of one.
#include <string_view>

namespace platform {

// True when `fd` is an open descriptor that can be written.
bool DescriptorWritable(int fd);
// Writes every byte, retrying after interrupts and short writes; false with the errno in
// `err` when the descriptor fails (a reader that went away: EPIPE, never a signal).
bool WriteAllToDescriptor(int fd, std::string_view bytes, int& err);

}  // namespace platform
