# ne_refuse_walking_includes(FOLDER FILE...): stops the configuration when a file of a
# library's folder names an include with "..", which walks out of the folder and past the
# layering wall: the compiler looks for a quoted include beside the file first, so
# "../platform/foundation/curl_transfer.h" in service/ would find a header that foundation
# keeps private. Files are relative to FOLDER, or absolute.
#
# Also a script, for the layering test: cmake -DFILE=path -P include_check.cmake.
function(ne_refuse_walking_includes folder)
  set(walking "")
  foreach(file ${ARGN})
    if(NOT IS_ABSOLUTE ${file})
      set(file ${folder}/${file})
    endif()
    if(NOT EXISTS ${file})
      continue()
    endif()
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\.[/\\\\]")
    foreach(line ${lines})
      string(STRIP "${line}" line)
      list(APPEND walking "${file}: ${line}")
    endforeach()
  endforeach()
  if(walking)
    list(JOIN walking "\n  " listed)
    message(FATAL_ERROR
      "an include walks out of its folder with \"..\"; name the header from the source root "
      "(\"platform/foundation/ns_url.h\"), as a library that links it sees it:\n  ${listed}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED FILE)
  ne_refuse_walking_includes("" ${FILE})
endif()
