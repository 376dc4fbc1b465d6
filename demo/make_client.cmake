# Build step: packs the demo client zip (the demo loader as the client's loader, a library file,
# the client's settings file and a data file large enough for the download's progress to show),
# then writes the demo launcher's settings with that zip's SHA-256 and size.
#   -DLOADER= -DSTAGE= -DZIP= -DCONFIG_IN= -DCONFIG_OUT=
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/ArcaneMP")
file(COPY_FILE "${LOADER}" "${STAGE}/ArcaneMP/ArcaneMPLauncher.exe")
file(WRITE "${STAGE}/ArcaneMP/ArcaneMPClient.dll" "biblioteca do cliente de demonstração\n")
file(WRITE "${STAGE}/ArcaneMP/ArcaneMP_launcher.json" "{\"game_executable_name\":\"HogwartsLegacy.exe\"}")
# 6 MiB of random bytes (they do not compress): the download takes a visible moment.
execute_process(COMMAND openssl rand -out "${STAGE}/ArcaneMP/dados-da-demo.pak" 6291456
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "openssl rand failed: ${result}")
endif()
file(REMOVE "${ZIP}")
execute_process(COMMAND zip -q -r -X "${ZIP}" ArcaneMP WORKING_DIRECTORY "${STAGE}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "zip failed: ${result}")
endif()
file(SHA256 "${ZIP}" digest)
file(SIZE "${ZIP}" size)
file(READ "${CONFIG_IN}" config)
string(REGEX REPLACE "sha256 = \"[0-9a-f]*\"" "sha256 = \"${digest}\"" config "${config}")
string(REGEX REPLACE "tamanho = [0-9]+" "tamanho = ${size}" config "${config}")
file(WRITE "${CONFIG_OUT}.tmp" "${config}")
file(COPY_FILE "${CONFIG_OUT}.tmp" "${CONFIG_OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${CONFIG_OUT}.tmp")
