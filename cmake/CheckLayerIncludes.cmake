# Fails when a source of one layer includes a header of a layer above it.
# Lists are comma separated.
#   cmake -DLAYER=<name> -DROOT=<src dir> -DFOLDERS=<folders under ROOT> -DFORBIDDEN=<folders under ROOT>
#         [-DFORBIDDEN_QT=<Qt modules>]
#         [-DSTAMP=<file written on success>] -P CheckLayerIncludes.cmake
# Includes are written from the source root ("app/app_state.h"), so the first folder of a quoted
# include names the layer it comes from. Qt's module headers may also be reached through the
# module's folder (<QtWidgets/QWidget>); FORBIDDEN_QT names the Qt modules a layer may not use.
cmake_minimum_required(VERSION 3.25)

foreach(required LAYER ROOT FOLDERS)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "CheckLayerIncludes: ${required} is not set")
  endif()
endforeach()

foreach(list FOLDERS FORBIDDEN FORBIDDEN_QT)
  string(REPLACE "," ";" ${list} "${${list}}")
endforeach()

set(sources)
foreach(folder IN LISTS FOLDERS)
  file(GLOB_RECURSE found ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  list(APPEND sources ${found})
endforeach()

set(violations)
foreach(source IN LISTS sources)
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
    string(REGEX MATCH "^[^/]+" first "${header}")
    set(refused FALSE)
    if(line MATCHES "\"" AND header MATCHES "/" AND first IN_LIST FORBIDDEN)
      set(refused TRUE)
    elseif(line MATCHES "<" AND first IN_LIST FORBIDDEN_QT)
      set(refused TRUE)
    endif()
    if(refused)
      file(RELATIVE_PATH shown ${ROOT} ${source})
      list(APPEND violations "  ${shown}: ${header}")
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n" listing)
  set(refused_from ${FORBIDDEN} ${FORBIDDEN_QT})
  list(JOIN refused_from ", " refused_from)
  message(FATAL_ERROR "The ${LAYER} layer may not include from ${refused_from}:\n${listing}")
endif()
if(DEFINED STAMP)
  # Ninja makes the folders of a rule's outputs; the Makefile generators do not.
  get_filename_component(stamp_folder ${STAMP} DIRECTORY)
  file(MAKE_DIRECTORY ${stamp_folder})
  file(TOUCH ${STAMP})
endif()
