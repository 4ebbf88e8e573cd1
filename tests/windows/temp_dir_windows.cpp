// The test folders and environment of tests/support/temp_dir.h with the Windows CRT.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

// Tries up to 100 random folder names under the system temp folder. create_directory returns false
// when the name already exists, so a collision just draws a new number; only 100 failures in a row
// throw.
TempDir::TempDir() {
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / ("fwdl-test-" + std::to_string(seed()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("no temporary folder");
}

// The error_code overload keeps the destructor from throwing, even when the folder is already
// gone.
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) previous_ = old;
  _putenv_s(name, value.c_str());
}

// Puts the earlier value back. When there was none it sets an empty value, which on the Windows
// CRT removes the variable.
ScopedEnv::~ScopedEnv() { _putenv_s(name_.c_str(), previous_ ? previous_->c_str() : ""); }

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // Missing parent folders are created first; trunc replaces any earlier contents.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
