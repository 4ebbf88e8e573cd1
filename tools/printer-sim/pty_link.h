#pragma once
#include <memory>
#include <string>

#include "link.h"

namespace sim {

// A new pty, raw at 19200 8N2. With a data folder and com_number > 0 also the symlink
// <dataFolder>/Quillmor/dosdevices/com<N> to its slave. Throws std::runtime_error.
std::unique_ptr<Link> MakePtyLink(const std::string& data_folder, int com_number,
                                  std::string* slave_path, std::string* link_path);

}  // namespace sim
