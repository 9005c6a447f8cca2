# The program's icon, drawn once (app/resources/tarnel.svg) and rendered for both windows.
set(TARNEL_ICON_SVG ${PROJECT_SOURCE_DIR}/app/resources/tarnel.svg)

# PNGs of the drawing at the sizes menus, docks and Windows ask for, laid out as an icon theme
# wants them (icons/<size>x<size>/apps/tarnel.png in the calling folder's build folder); their
# paths, smallest first, in `out_var`.
function(tarnel_icon_pngs out_var)
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  set(pngs "")
  foreach(size 16 24 32 48 64 128 256)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/apps)
    add_custom_command(OUTPUT ${dir}/tarnel.png
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${dir}/tarnel.png ${TARNEL_ICON_SVG}
      DEPENDS ${TARNEL_ICON_SVG} VERBATIM)
    list(APPEND pngs ${dir}/tarnel.png)
  endforeach()
  set(${out_var} ${pngs} PARENT_SCOPE)
endfunction()
