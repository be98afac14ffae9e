/*
 * Reads the machine id as the registry's MachineGuid, through the system registry seam.
 */
#include "shell/machine_id.h"

#include "platform/windows/machine_guid.h"
#include "platform/windows/registry.h"

namespace shell {

Result<std::string> read_machine_id() { return platform::read_machine_guid(platform::system_registry()); }

}  // namespace shell
