#include "device_id/device_id.h"

#ifdef _WIN32
#include "device_id/machine_guid.h"
#else
#include "device_id/machine_id.h"
#include "platform/linux/machine_id.h"
#endif

namespace quillmark {

shell::Result<std::string> get_device_id() {
#ifdef _WIN32
  return read_machine_guid(shell::platform::system_registry());
#else
  return read_machine_id(shell::platform::machine_id_paths());
#endif
}

}  // namespace quillmark
