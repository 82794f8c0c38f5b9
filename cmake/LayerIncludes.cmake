# gavelink_layer_rule(<target> FOLDERS <folders under src> FORBIDDEN <folders> [FORBIDDEN_QT <modules>])
# Makes building <target> fail while any source in FOLDERS includes from a layer above it.
function(gavelink_layer_rule target)
  cmake_parse_arguments(PARSE_ARGV 1 rule "" "" "FOLDERS;FORBIDDEN;FORBIDDEN_QT")
  set(globs)
  foreach(folder IN LISTS rule_FOLDERS)
    list(APPEND globs ${CMAKE_SOURCE_DIR}/src/${folder}/*.h ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  endforeach()
  file(GLOB_RECURSE watched CONFIGURE_DEPENDS ${globs})
  # Lists travel as commas: a semicolon would split the argument on its way through the generator.
  list(JOIN rule_FOLDERS "," folders)
  list(JOIN rule_FORBIDDEN "," forbidden)
  list(JOIN rule_FORBIDDEN_QT "," forbidden_qt)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layer_rules/${target}.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${target} -DROOT=${CMAKE_SOURCE_DIR}/src
            -DFOLDERS=${folders} -DFORBIDDEN=${forbidden} -DFORBIDDEN_QT=${forbidden_qt}
            -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
    DEPENDS ${watched} ${CMAKE_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
    COMMENT "Checking the includes of ${target}" VERBATIM)
  add_custom_target(${target}_layer_rule DEPENDS ${stamp})
  add_dependencies(${target} ${target}_layer_rule)
endfunction()
