# Turns a file into a C++ source that defines `std::string_view <symbol>` holding its bytes, so
# fixed texts (configuration, certificates) travel inside the executable instead of on disk.
function(morvala_embed_file output symbol input)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake"
    DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake"
    VERBATIM)
endfunction()

# Same, for an optional file: an empty path gives an empty view.
function(morvala_embed_optional_file output symbol input)
  if(input)
    morvala_embed_file("${output}" "${symbol}" "${input}")
  else()
    file(CONFIGURE OUTPUT "${output}" CONTENT
         "#include <string_view>\nnamespace morvala { extern const std::string_view ${symbol}; const std::string_view ${symbol}; }\n")
  endif()
endfunction()
