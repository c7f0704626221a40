# windows_version_parts(): VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH and VERSION_TWEAK, the
# project's version in the four numbers Windows resources and manifests take (0 when unset).
macro(windows_version_parts)
  foreach(part MAJOR MINOR PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      set(VERSION_${part} 0)
    else()
      set(VERSION_${part} ${PROJECT_VERSION_${part}})
    endif()
  endforeach()
endmacro()

# add_version_resource(target description): gives a Windows program a version resource (the
# "Details" tab of its Properties, and what installers and the system read as its version),
# made from the project's version. Does nothing when not building for Windows, so every
# program can call it.
function(add_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(VERSION_TARGET ${target})
  set(VERSION_DESCRIPTION "${description}")
  get_target_property(VERSION_OUTPUT_NAME ${target} OUTPUT_NAME)
  if(NOT VERSION_OUTPUT_NAME)
    set(VERSION_OUTPUT_NAME ${target})
  endif()
  windows_version_parts()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
