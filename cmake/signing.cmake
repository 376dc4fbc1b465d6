# Authenticode signatures of the Windows build. When MORVALA_SIGN_PKCS12 and
# MORVALA_SIGN_PASSWORD_FILE name a certificate (as cache variables, or in the environment at the
# first configure), morvala.exe, the uninstaller inside the setup and the setup itself are signed
# as they are made, by cmake/authenticode-sign.sh; MORVALA_SIGN_TIMESTAMP_URL adds an RFC 3161
# time stamp. Without a certificate the build is unsigned and says so here, once.
#
# The password stays in its file: only the file's path reaches a command line, and this
# configure never reads it. WebView2Loader.dll is never signed here: it keeps Microsoft's own
# signature.

set(MORVALA_SIGN_PKCS12 "" CACHE FILEPATH
    "PKCS#12 file with the code-signing certificate and its key (empty: an unsigned build)")
set(MORVALA_SIGN_PASSWORD_FILE "" CACHE FILEPATH
    "File whose first line is the PKCS#12 file's password")
set(MORVALA_SIGN_TIMESTAMP_URL "" CACHE STRING
    "Address of an RFC 3161 time-stamp authority (empty: signatures without a time stamp)")
set(MORVALA_SIGN_TEST_CA "" CACHE FILEPATH
    "PEM file of the authority the signature tests verify against (the tests' own certificate)")
foreach(setting MORVALA_SIGN_PKCS12 MORVALA_SIGN_PASSWORD_FILE MORVALA_SIGN_TIMESTAMP_URL
                MORVALA_SIGN_TEST_CA)
  if(NOT ${setting} AND DEFINED ENV{${setting}})
    get_property(type CACHE ${setting} PROPERTY TYPE)
    set(${setting} "$ENV{${setting}}" CACHE ${type} "" FORCE)
  endif()
endforeach()

# The signature's description: the product and the community's address, the enrolment site of
# the production configuration.
set(MORVALA_SIGN_NAME "Morvala")
file(READ "${PROJECT_SOURCE_DIR}/src/launcher.toml" production_config)
if(NOT production_config MATCHES "\n\\[site\\]\n([^[]*\n)?url = \"(https://[^\"]+)\"")
  message(FATAL_ERROR "src/launcher.toml has no https [site] url for the signatures' address")
endif()
set(MORVALA_SIGN_URL "${CMAKE_MATCH_2}")
set(MORVALA_SIGN_SCRIPT "${PROJECT_SOURCE_DIR}/cmake/authenticode-sign.sh")
find_program(MORVALA_OSSLSIGNCODE osslsigncode)

set(MORVALA_SIGNING OFF)
if(MORVALA_SIGN_PKCS12 OR MORVALA_SIGN_PASSWORD_FILE OR MORVALA_SIGN_TIMESTAMP_URL)
  if(NOT MORVALA_SIGN_PKCS12 OR NOT MORVALA_SIGN_PASSWORD_FILE)
    message(FATAL_ERROR "Signing needs both MORVALA_SIGN_PKCS12 and MORVALA_SIGN_PASSWORD_FILE.")
  endif()
  foreach(file IN ITEMS "${MORVALA_SIGN_PKCS12}" "${MORVALA_SIGN_PASSWORD_FILE}")
    if(NOT IS_ABSOLUTE "${file}" OR IS_DIRECTORY "${file}" OR NOT EXISTS "${file}")
      message(FATAL_ERROR "Signing: ${file} is not a file (give absolute paths).")
    endif()
  endforeach()
  if(MORVALA_SIGN_TIMESTAMP_URL AND
     NOT MORVALA_SIGN_TIMESTAMP_URL MATCHES "^https?://[A-Za-z0-9._~:/?#@!&'()*+,;=%-]+$")
    message(FATAL_ERROR "MORVALA_SIGN_TIMESTAMP_URL must be an http or https address: "
                        "${MORVALA_SIGN_TIMESTAMP_URL}")
  endif()
  # makensis hands its signing commands to the shell: these folders are inside them.
  foreach(folder IN ITEMS "${PROJECT_SOURCE_DIR}" "${CMAKE_BINARY_DIR}")
    if(folder MATCHES "[\"$`\\\\]")
      message(FATAL_ERROR "Signing: the folder ${folder} holds a quote, '$', '`' or '\\'.")
    endif()
  endforeach()
  if(NOT MORVALA_OSSLSIGNCODE)
    message(FATAL_ERROR "Signing needs osslsigncode: run scripts/install-deps.sh.")
  endif()
  set(MORVALA_SIGNING ON)
  set(MORVALA_SIGN_COMMAND ${CMAKE_COMMAND} -E env)
  if(NOT MORVALA_SIGN_TIMESTAMP_URL)
    list(APPEND MORVALA_SIGN_COMMAND --unset=MORVALA_SIGN_TIMESTAMP_URL)
  endif()
  list(APPEND MORVALA_SIGN_COMMAND
       MORVALA_SIGN_TOOL=${MORVALA_OSSLSIGNCODE}
       MORVALA_SIGN_PKCS12=${MORVALA_SIGN_PKCS12}
       MORVALA_SIGN_PASSWORD_FILE=${MORVALA_SIGN_PASSWORD_FILE}
       MORVALA_SIGN_NAME=${MORVALA_SIGN_NAME}
       MORVALA_SIGN_URL=${MORVALA_SIGN_URL})
  if(MORVALA_SIGN_TIMESTAMP_URL)
    list(APPEND MORVALA_SIGN_COMMAND MORVALA_SIGN_TIMESTAMP_URL=${MORVALA_SIGN_TIMESTAMP_URL})
    message(STATUS "Signed build: ${MORVALA_SIGN_PKCS12}, time stamps from "
                   "${MORVALA_SIGN_TIMESTAMP_URL}")
  else()
    message(STATUS "Signed build: ${MORVALA_SIGN_PKCS12}, without time stamps (the signatures "
                   "stop verifying when the certificate expires)")
  endif()
else()
  message(STATUS "Unsigned build: morvala.exe, its uninstaller and the setup carry no "
                 "Authenticode signature (MORVALA_SIGN_PKCS12 and MORVALA_SIGN_PASSWORD_FILE "
                 "name the certificate that signs them)")
endif()

# Signs `target`'s executable in place each time it is linked (again when the certificate
# changes).
function(morvala_sign_after_build target)
  if(NOT MORVALA_SIGNING)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${MORVALA_SIGN_COMMAND} ${MORVALA_SIGN_SCRIPT} $<TARGET_FILE:${target}>
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${MORVALA_SIGN_PKCS12}")
endfunction()
