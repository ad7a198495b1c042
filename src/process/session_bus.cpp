// SPDX-License-Identifier: Zlib
#include "process/session_bus.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace parade {
namespace {

// libdbus's own fallback before it would launch a bus.
bool login_session_bus_exists() {
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (runtime_dir == nullptr || *runtime_dir == '\0') return false;
    struct stat st {};
    return stat((std::string(runtime_dir) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

void start_no_session_bus() {
    // Set, even empty, it is libdbus's to judge: it launches nothing then.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr || login_session_bus_exists()) return;
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace parade
