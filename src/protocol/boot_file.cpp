/*
 * Opens a download's boot file through the platform's file opener and reads it with C stdio.
 * OpenBootFile rejects an empty path, then wraps the FILE in StdioBootFile, which owns it and
 * closes it when destroyed. Size and Read report errors through their return values; only Read
 * sets an errno.
 */
#include "protocol/boot_file.h"

#include <cerrno>
#include <cstdio>

#include "platform/files.h"

namespace {

// Used only for a FILE that is not null, since OpenBootFile returns before wrapping a null one.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

class StdioBootFile final : public BootFile {
 public:
  // setvbuf is called before any read, as stdio requires it to be the first operation on the
  // stream.
  explicit StdioBootFile(std::FILE* file) : file_(file) {
    // Blocks go straight from the file into the caller's buffer.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
  }

  uint64_t Size() override {
    std::FILE* f = file_.get();
    // Remembers the read position so that measuring the size does not disturb a download already
    // in progress.
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    // A failed ftell (-1) and an empty file both report 0.
    return end > 0 ? static_cast<uint64_t>(end) : 0;
  }

  int64_t Read(uint8_t* buffer, size_t size, int& err) override {
    // errno is cleared first so that a stale value from an earlier call is not reported. When
    // fread sets none, EIO is used.
    errno = 0;
    const size_t got = std::fread(buffer, 1, size, file_.get());
    // A short read at the end of the file is not a failure: the count is returned, and 0 marks the
    // end.
    if (got == 0 && std::ferror(file_.get())) {
      err = errno != 0 ? errno : EIO;
      return -1;
    }
    return static_cast<int64_t>(got);
  }

 private:
  std::unique_ptr<std::FILE, FileCloser> file_;
};

}  // namespace

std::unique_ptr<BootFile> OpenBootFile(const Text& path, int& err) {
  // An empty path is rejected with ENOENT before any open is attempted.
  if (path.empty()) {
    err = ENOENT;
    return nullptr;
  }
  std::FILE* file = platform::OpenFileForReading(ToUtf8(path), err);
  if (!file) return nullptr;
  return std::make_unique<StdioBootFile>(file);
}
