# Windows resources for an executable: version information from the project's version, the
# manifest (packaging/windows/app.manifest.in) and, for the window, the project's icon drawn
# from packaging/talpir-programmer.svg at the sizes Windows picks from (16 to 256 pixels).
enable_language(RC)

set(TALPIR_ICON_SIZES 16 20 24 32 40 48 64 256)

# The icon, once per build tree: rsvg-convert (librsvg2-bin) draws, icotool (icoutils) packs;
# the 256-pixel image stays PNG, as Windows keeps its large icons.
function(talpir_windows_icon out)
  find_program(TALPIR_RSVG_CONVERT rsvg-convert REQUIRED)
  find_program(TALPIR_ICOTOOL icotool REQUIRED)
  set(svg ${PROJECT_SOURCE_DIR}/packaging/talpir-programmer.svg)
  set(ico ${CMAKE_BINARY_DIR}/packaging/talpir-programmer.ico)
  set(pngs)
  set(commands)
  foreach(size IN LISTS TALPIR_ICON_SIZES)
    set(png ${CMAKE_BINARY_DIR}/packaging/icon-${size}.png)
    list(APPEND commands COMMAND ${TALPIR_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg})
    if(size EQUAL 256)
      list(APPEND pngs --raw=${png})
    else()
      list(APPEND pngs ${png})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${ico}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    ${commands}
    COMMAND ${TALPIR_ICOTOOL} -c -o ${ico} ${pngs}
    DEPENDS ${svg} VERBATIM)
  set(${out} ${ico} PARENT_SCOPE)
endfunction()

# talpir_windows_resources(TARGET DESCRIPTION [ICON]): DESCRIPTION is the file description
# (ASCII: the resource compiler takes it as it is).
function(talpir_windows_resources target description)
  cmake_parse_arguments(arg "ICON" "" "" ${ARGN})
  set(TALPIR_RC_NAME ${target})
  set(TALPIR_RC_DESCRIPTION ${description})
  set(TALPIR_RC_PRODUCT "TALPIR Programmer")
  set(TALPIR_RC_COMPANY "talpir-programmer maintainers")
  set(TALPIR_RC_COPYRIGHT "Copyright (C) 2026 talpir-programmer maintainers")
  set(numbers)
  foreach(part MAJOR MINOR PATCH TWEAK)
    if(PROJECT_VERSION_${part} STREQUAL "")
      list(APPEND numbers 0)
    else()
      list(APPEND numbers ${PROJECT_VERSION_${part}})
    endif()
  endforeach()
  list(JOIN numbers "," TALPIR_RC_VERSION_COMMAS)
  list(JOIN numbers "." TALPIR_RC_VERSION4)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(TALPIR_RC_MANIFEST ${dir}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/app.manifest.in ${TALPIR_RC_MANIFEST}
                 @ONLY)
  set(depends ${TALPIR_RC_MANIFEST})
  set(TALPIR_RC_ICON_LINE "")
  if(arg_ICON)
    talpir_windows_icon(ico)
    set(TALPIR_RC_ICON_LINE "1 ICON \"${ico}\"")
    list(APPEND depends ${ico})
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/resources.rc.in ${dir}/${target}.rc
                 @ONLY)
  set_source_files_properties(${dir}/${target}.rc PROPERTIES OBJECT_DEPENDS "${depends}")
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
endfunction()
