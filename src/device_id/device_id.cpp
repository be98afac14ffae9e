/*
 * Forwards the shell's machine-identity read unchanged, its failure included.
 */
#include "device_id/device_id.h"

#include "shell/machine_id.h"

namespace quillmark {

shell::Result<std::string> get_device_id() { return shell::read_machine_id(); }

}  // namespace quillmark
