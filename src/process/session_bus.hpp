// SPDX-License-Identifier: Zlib
#pragma once

namespace parade {

// Before SDL starts: where the session has no bus, none is started for the
// program. SDL asks D-Bus about the screen saver and input methods; with
// no bus in sight libdbus would start one of its own through dbus-launch,
// which outlives the program (and, with an unreadable X authority, spins).
// A bus named in DBUS_SESSION_BUS_ADDRESS, or at a login session's usual
// place ($XDG_RUNTIME_DIR/bus), is used as it is. Rewrites the process's
// environment.
void start_no_session_bus();

}  // namespace parade
