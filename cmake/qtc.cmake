# The warnings every target of ours is built with (set per target, so code of others that a
# target pulls in keeps its own), and the one form every folder's library takes.
function(qtc_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
  if(QTC_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# qtc_library(name file...): the folder's library from the sources listed by hand (a file is
# built only when someone says so), with the project root on the include path.
function(qtc_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  qtc_warnings(${name})
endfunction()
