#pragma once
// Paths as this system writes them: Linux joins the elements of a path with '/', Windows with
// '\' (it also reads '/', but a user is shown '\').
#include <string>

namespace platform {

// Whether `c` ends an element of a path here: '/'; on Windows '/' or '\'.
bool IsPathSeparator(char c);
// `folder`, this system's separator and `name`.
std::string JoinPath(const std::string& folder, const std::string& name);
// `path` without the separators that end it; a root ("/", "C:\") stays whole.
std::string WithoutTrailingSeparators(std::string path);
// What comes before the last separator of `path` (the folder a file is in); `path` itself
// when it has none.
std::string FolderOf(const std::string& path);

}  // namespace platform
