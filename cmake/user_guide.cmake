# Makes the user guide from the README: its part for users, before "## For developers", with the
# screenshots looked up beside the guide. Run with cmake -P:
#   -DREADME=... -DOUT_DIR=... [-DCMARK=path]
# Writes OUT_DIR/user-guide.html when cmark is given (headings get the ids the README's links
# use), else OUT_DIR/user-guide.md.
file(READ ${README} text)
string(FIND "${text}" "\n## For developers" cut)
if(cut GREATER 0)
  string(SUBSTRING "${text}" 0 ${cut} text)
endif()
# The README's opening (how to build and run from the source folder) is for developers too: the
# guide keeps the title line and starts at "## What it is for".
string(FIND "${text}" "\n## What it is for" start)
string(FIND "${text}" "\n" firstLineEnd)
if(start GREATER 0 AND firstLineEnd GREATER 0 AND firstLineEnd LESS start)
  string(SUBSTRING "${text}" 0 ${firstLineEnd} title)
  string(SUBSTRING "${text}" ${start} -1 rest)
  set(text "${title}\n${rest}")
endif()
string(REPLACE "](docs/screenshots/" "](screenshots/" text "${text}")
file(MAKE_DIRECTORY ${OUT_DIR})
if(NOT CMARK)
  file(WRITE ${OUT_DIR}/user-guide.md "${text}\n")
  return()
endif()
file(WRITE ${OUT_DIR}/user-guide.tmp.md "${text}\n")
execute_process(COMMAND ${CMARK} --to html ${OUT_DIR}/user-guide.tmp.md
                OUTPUT_VARIABLE body RESULT_VARIABLE rc)
file(REMOVE ${OUT_DIR}/user-guide.tmp.md)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmark failed on the user guide")
endif()
# Heading ids as the README's own links write them: lower case, blanks to "-", other marks gone.
string(REGEX MATCHALL "<h[1-6]>[^<]*</h[1-6]>" headings "${body}")
foreach(h IN LISTS headings)
  string(REGEX REPLACE "^<h([1-6])>([^<]*)</h[1-6]>$" "\\1" level "${h}")
  string(REGEX REPLACE "^<h[1-6]>([^<]*)</h[1-6]>$" "\\1" title "${h}")
  string(TOLOWER "${title}" slug)
  string(REGEX REPLACE "&[a-z]+;" "" slug "${slug}")
  string(REGEX REPLACE "[^a-z0-9 _-]" "" slug "${slug}")
  string(REPLACE " " "-" slug "${slug}")
  string(REPLACE "${h}" "<h${level} id=\"${slug}\">${title}</h${level}>" body "${body}")
endforeach()
file(WRITE ${OUT_DIR}/user-guide.html
     "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
     "<title>Quillex Time Clock: user guide</title>\n"
     "<style>body{font-family:sans-serif;max-width:50em;margin:2em auto;padding:0 1em;"
     "line-height:1.45}img{max-width:100%}code,pre{background:#f3f3f3}"
     "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.2em .5em}</style>\n"
     "</head>\n<body>\n${body}</body>\n</html>\n")
