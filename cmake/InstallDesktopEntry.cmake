# Runs at install time: writes the desktop entry with the installed executable's absolute path
# (the prefix, already checked, is known only now).
file(READ "${GAVELINK_DESKTOP_TEMPLATE}" entry)
string(REPLACE "@GAVELINK_EXECUTABLE@" "${CMAKE_INSTALL_PREFIX}/bin/gavelink" entry "${entry}")
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/gavelink.desktop")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${entry}")
