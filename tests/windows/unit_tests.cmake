# Included by tests/CMakeLists.txt for the Windows build.
