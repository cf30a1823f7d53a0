# The native folders in one line, bottom first: each may include itself and
# the folders before it, never one after it. Run as a test:
#   cmake -DROOT=<source folder> -P cmake/check_folder_order.cmake
# Every include of a folder above is named, then the run fails.
set(order base config platform updates shell bench)

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "ROOT (the source folder to check) is not set")
endif()

set(faults "")
set(below "")
foreach(folder IN LISTS order)
  list(APPEND below ${folder})
  string(JOIN ", " allowed ${below})
  file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE ${ROOT}
       ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.hpp ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.cc
       ${ROOT}/${folder}/*.in)
  list(SORT sources)
  foreach(source IN LISTS sources)
    file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][A-Za-z0-9_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([A-Za-z0-9_]+)/([^\">]*).*$" "\\1;\\2" parts "${line}")
      list(GET parts 0 target)
      list(GET parts 1 rest)
      list(FIND order ${target} target_place)
      list(FIND below ${target} allowed_place)
      if(NOT target_place EQUAL -1 AND allowed_place EQUAL -1)
        list(APPEND faults "${source} includes \"${target}/${rest}\": ${folder}/ includes only ${allowed}")
      endif()
    endforeach()
  endforeach()
endforeach()

string(JOIN " -> " line ${order})
if(faults)
  # One line each (a fatal error's text is wrapped).
  foreach(fault IN LISTS faults)
    message(NOTICE "${fault}")
  endforeach()
  list(LENGTH faults count)
  message(FATAL_ERROR "${count} includes of a folder above their own (the order is ${line})")
endif()
message(STATUS "Every folder includes only itself and those below it: ${line}")
