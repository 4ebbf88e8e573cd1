#pragma once
// download.exe is a GUI-subsystem program and gets no console. Started from a shell, what
// it prints (help, version, port list, a headless run, diagnostics) goes to the shell's
// console; the shell does not wait for it, which is what download-console.exe is for.
void UseParentConsole();
