/*
 * Both commands first load the settings with the --set changes applied, answering 1 when that
 * fails. One then prints the settings as JSON; the other lists ports through a port object given
 * those settings and the system's port directory.
 */
#include "app/inspect_commands.h"

#include <iostream>

#include "app/list_ports.h"
#include "app/settings_edit.h"
#include "comm/io_comm.h"
#include "discovery/system_port_directory.h"
#include "platform/terminal.h"
#include "settings/settings_folder.h"
#include "settings/settings_store.h"

int RunSettingsCommand(const ProgramOptions& options) {
  SettingsStore settings;
  if (!LoadWithChanges(settings, kSettingsFileName, options.sets)) return 1;
  WriteSettingsJson(settings, std::cout);
  return 0;
}

int RunListPortsCommand(const ProgramOptions& options) {
  SettingsStore settings;
  if (!LoadWithChanges(settings, kSettingsFileName, options.sets)) return 1;
  SystemPortDirectory directory;
  IOComm port;
  port.SetSettings(&settings);
  port.SetDirectory(&directory);
  return ListPorts(port, options.json, std::cout, platform::StdoutIsTerminal());
}
