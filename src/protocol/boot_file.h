#pragma once
// The boot file of a download, read one block at a time: it is never held whole.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/text.h"

class BootFile {
 public:
  virtual ~BootFile() = default;
  // The size in bytes now; 0 when it cannot be told.
  virtual uint64_t Size() = 0;
  // Reads the next bytes, at most `size`: the count (0 at the end of the file), -1 on failure
  // with the errno in `err`.
  virtual int64_t Read(uint8_t* buffer, size_t size, int& err) = 0;
};

// Opens a file for reading; nothing when it cannot be opened or names a directory, with the
// errno in `err`.
std::unique_ptr<BootFile> OpenBootFile(const Text& path, int& err);

using BootFileOpener = std::function<std::unique_ptr<BootFile>(const Text& path, int& err)>;
