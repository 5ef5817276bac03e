# The layer check: every include of a source or header under SOURCE_DIR/<layer>/ names a
# header of its own layer, of a layer it links, or of no layer at all (the system's), and no
# include climbs with "..". Both forms, "..." and <...>, are read.
#
#   cmake -DSOURCE_DIR=<src> -DGRAPH=<file> -P check_layers.cmake
#
# GRAPH holds one line per layer, "layer: linked layers", as the build declares them. Exits
# non-zero, naming each offending include, when any breaks the rule or the links form a circle.

cmake_minimum_required(VERSION 3.22)

if(NOT DEFINED SOURCE_DIR OR NOT DEFINED GRAPH)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<src> -DGRAPH=<file> -P check_layers.cmake")
endif()

file(STRINGS ${GRAPH} lines)
set(layers "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([a-z_]+):(.*)$")
    message(FATAL_ERROR "${GRAPH}: not \"layer: links\": ${line}")
  endif()
  set(layer ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" links)
  separate_arguments(links UNIX_COMMAND "${links}")
  list(APPEND layers ${layer})
  set(links_${layer} ${links})
endforeach()

set(problems "")

# Below each other, never around: a circle of links has no bottom.
set(placed "")
set(left ${layers})
while(left)
  set(progress FALSE)
  foreach(layer IN LISTS left)
    set(ready TRUE)
    foreach(link IN LISTS links_${layer})
      if(NOT link IN_LIST placed)
        set(ready FALSE)
      endif()
    endforeach()
    if(ready)
      list(APPEND placed ${layer})
      list(REMOVE_ITEM left ${layer})
      set(progress TRUE)
    endif()
  endforeach()
  if(NOT progress)
    list(JOIN left ", " circle)
    list(APPEND problems "the links of ${circle} form a circle (or name a layer that is not one)")
    break()
  endif()
endwhile()

foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${layer}/*.h
       ${SOURCE_DIR}/${layer}/*.cpp)
  list(SORT files)
  foreach(file IN LISTS files)
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(include IN LISTS includes)
      if(NOT include MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"]")
        continue()
      endif()
      set(name ${CMAKE_MATCH_1})
      if(name MATCHES "(^|/)\\.\\.(/|$)" OR name MATCHES "^/")
        list(APPEND problems "${file}: \"${name}\" climbs out of its layer; name the layer")
      elseif(name MATCHES "^([a-z_]+)/")
        set(named ${CMAKE_MATCH_1})
        if(named IN_LIST layers AND NOT named STREQUAL layer
           AND NOT named IN_LIST links_${layer})
          list(APPEND problems "${file}: \"${name}\" is of the layer ${named}, which ${layer} does not link")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Layer check failed:\n  ${text}")
endif()
