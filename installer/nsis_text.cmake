# Script mode: writes OUTPUT, an NSIS header defining MISSING_RUNTIME_TEXT (the text of INPUT, the
# launcher's missing-runtime message, as one NSIS string) and MISSING_RUNTIME_URL (the first
# https address in it), so the installer says what the launcher says.
file(READ "${INPUT}" text)
string(REGEX REPLACE "[\r\n]+$" "" text "${text}")
if(NOT text MATCHES "(https://[^ \t\r\n]+)")
  message(FATAL_ERROR "${INPUT} names no https address")
endif()
set(url "${CMAKE_MATCH_1}")
string(REPLACE "\r" "" text "${text}")
string(REPLACE "$" "$$" text "${text}")
string(REPLACE "\"" "$\\\"" text "${text}")
string(REPLACE "\t" "$\\t" text "${text}")
string(REPLACE "\n" "$\\r$\\n" text "${text}")
file(WRITE "${OUTPUT}"
  "; Generated from ${INPUT}; do not edit.\n"
  "!define MISSING_RUNTIME_TEXT \"${text}\"\n"
  "!define MISSING_RUNTIME_URL \"${url}\"\n")
