# Runs at install time: writes the desktop entry with the installed executable's absolute path
# (the prefix, already checked, is known only now), and the autostart entry a user copies into
# ~/.config/autostart/ to start Gavelink at login without opening its window.
file(READ "${GAVELINK_DESKTOP_TEMPLATE}" entry)
string(REPLACE "@GAVELINK_EXECUTABLE@" "${CMAKE_INSTALL_PREFIX}/bin/gavelink" entry "${entry}")
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/gavelink.desktop")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${entry}")

string(REPLACE "/bin/gavelink\"" "/bin/gavelink\" --autostart" autostart "${entry}")
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/gavelink/autostart/gavelink.desktop")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${autostart}")
