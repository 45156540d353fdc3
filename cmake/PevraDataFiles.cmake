# The data files laid out in the build tree's data/, beside bin/, as they are
# installed: every file of the source tree's data/ as it is, and each message
# registry and schema (<stem>_Redfish.json, <stem>_Legacy.json) also
# gzip-compressed under the name the agent sends it from:
# <stem>_Redfish_zipped.json_gz and <stem>_Legacy_zipped.json.gz.
# Done when CMake configures; every data file is a configure dependency, so
# an edited or added file lays the folder out again at the next build.
function(pevra_lay_out_data_files source_dir binary_dir)
  file(MAKE_DIRECTORY ${binary_dir})
  if(NOT EXISTS ${source_dir})
    return()
  endif()
  file(GLOB data_files CONFIGURE_DEPENDS ${source_dir}/*)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${data_files})
  file(COPY ${source_dir}/ DESTINATION ${binary_dir})
  foreach(data_file IN LISTS data_files)
    get_filename_component(name ${data_file} NAME)
    if(name MATCHES "^(.+)_Redfish\\.json$")
      set(compressed "${CMAKE_MATCH_1}_Redfish_zipped.json_gz")
    elseif(name MATCHES "^(.+)_Legacy\\.json$")
      set(compressed "${CMAKE_MATCH_1}_Legacy_zipped.json.gz")
    else()
      continue()
    endif()
    file(ARCHIVE_CREATE OUTPUT ${binary_dir}/${compressed} PATHS ${data_file} FORMAT raw COMPRESSION GZip)
  endforeach()
endfunction()
