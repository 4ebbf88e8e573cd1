#pragma once
// What the operating system hands the program at start-up, made to look alike everywhere.

namespace platform {

// Arguments as UTF-8 (Windows: from the UTF-16 command line, whatever the code page) and a
// console that shows UTF-8 text and the status line's escape sequences. argv stays valid for
// the life of the program.
void StartProgram(int& argc, char**& argv);

}  // namespace platform
