#pragma once
// Optional parts of the program shipped as loadable modules (the window): found by file name in
// a list of folders and opened with every symbol bound at once, so that a module that does not
// fit this program fails here instead of part-way through a run.
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The folder the running program was started from (its links resolved); empty when unknown.
std::string ProgramFolder();

class LoadedModule {
 public:
  virtual ~LoadedModule() = default;
  // The address of an exported symbol; null when the module has none by that name.
  virtual void* Symbol(const char* name) const = 0;
};

struct ModuleLoad {
  enum Outcome { Loaded, NotFound, Failed };
  Outcome outcome = NotFound;
  std::string path;    // the file tried (Failed) or loaded
  std::string reason;  // why it failed, the loader's own words
  std::unique_ptr<LoadedModule> module;
};

// Looks for `fileName` in each folder in turn (empty folders are passed over) and loads the
// first one found; a file found that fails to load stops the search.
ModuleLoad LoadModule(const std::vector<std::string>& folders, const std::string& fileName);

// A library of the system by its versioned name ("libpq.so.5"), looked for where the system's
// loader looks; for client libraries that are heavy to carry into every run that needs none.
ModuleLoad LoadSystemLibrary(const std::string& soname);

}  // namespace platform
