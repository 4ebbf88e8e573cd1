#include "platform/module_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>

namespace platform {
namespace {

class DlModule : public LoadedModule {
 public:
  explicit DlModule(void* handle) : handle_(handle) {}
  ~DlModule() override { ::dlclose(handle_); }
  DlModule(const DlModule&) = delete;
  DlModule& operator=(const DlModule&) = delete;
  void* Symbol(const char* name) const override { return ::dlsym(handle_, name); }

 private:
  void* handle_;
};

// dlerror() often starts with the file's own path, which the caller names already.
std::string LoaderReason(const std::string& path) {
  const char* error = ::dlerror();
  std::string reason = error ? error : "unknown error";
  if (reason.compare(0, path.size() + 2, path + ": ") == 0) reason.erase(0, path.size() + 2);
  return reason;
}

}  // namespace

std::string ProgramFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

ModuleLoad LoadModule(const std::vector<std::string>& folders, const std::string& fileName) {
  ModuleLoad load;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    const std::string path = folder + "/" + fileName;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    load.path = path;
    // RTLD_NOW: a symbol the program lacks fails the load, not a later call. RTLD_LOCAL: the
    // module's own names stay out of the program's way. RTLD_NODELETE: the toolkit leaves exit
    // handlers behind that must find its code still mapped.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
      load.outcome = ModuleLoad::Failed;
      load.reason = LoaderReason(path);
      return load;
    }
    load.outcome = ModuleLoad::Loaded;
    load.module = std::make_unique<DlModule>(handle);
    return load;
  }
  return load;
}

ModuleLoad LoadSystemLibrary(const std::string& soname) {
  ModuleLoad load;
  load.path = soname;
  // RTLD_NODELETE: TLS and Kerberos libraries below a client leave exit handlers behind.
  void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    load.outcome = ModuleLoad::Failed;
    load.reason = LoaderReason(soname);
    return load;
  }
  load.outcome = ModuleLoad::Loaded;
  load.module = std::make_unique<DlModule>(handle);
  return load;
}

}  // namespace platform
