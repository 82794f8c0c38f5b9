# Runs first at install time. The desktop entry launches "<prefix>/bin/gavelink"; a prefix with a
# character that its Exec line would have to escape is refused before anything is installed.
if("${CMAKE_INSTALL_PREFIX}" MATCHES "[\"`$\\\\%\n]")
  message(FATAL_ERROR "The install prefix contains a character a desktop entry cannot launch from "
                      "(quote, backquote, dollar, backslash, percent or line feed): ${CMAKE_INSTALL_PREFIX}")
endif()
