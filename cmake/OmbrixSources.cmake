# Source collection by folder. Folders below app/ that hold widgets or screens,
# and the files directly in app/ (entry and start-up), belong to the App
# library; everything else below app/ is the widget-free core.
set(OMBRIX_UI_DIRS
  common/widgets common/components common/style common/shortcuts
  windowing pages blueprint_app/widgets)

# ombrix_collect_sources(<var> ROOT <dir> [TOP_LEVEL_FILES] [EXCLUDE dirs...] [ONLY dirs...])
# TOP_LEVEL_FILES with ONLY adds the files directly in ROOT; with EXCLUDE it
# leaves them out.
function(ombrix_collect_sources out)
  cmake_parse_arguments(ARG "TOP_LEVEL_FILES" "ROOT" "EXCLUDE;ONLY" ${ARGN})
  set(root ${CMAKE_SOURCE_DIR}/${ARG_ROOT})
  set(result)
  if(ARG_ONLY)
    if(ARG_TOP_LEVEL_FILES)
      file(GLOB result CONFIGURE_DEPENDS ${root}/*.cpp ${root}/*.h)
    endif()
    foreach(dir ${ARG_ONLY})
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${root}/${dir}/*.cpp ${root}/${dir}/*.h)
      list(APPEND result ${found})
    endforeach()
  else()
    file(GLOB_RECURSE result CONFIGURE_DEPENDS ${root}/*.cpp ${root}/*.h)
    foreach(dir ${ARG_EXCLUDE})
      list(FILTER result EXCLUDE REGEX "^${root}/${dir}/")
    endforeach()
    if(ARG_TOP_LEVEL_FILES)
      list(FILTER result EXCLUDE REGEX "^${root}/[^/]+$")
    endif()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Data files compiled in as Qt resources: every file below a "resources" or
# "i18n" folder of app/ or chart/, addressed as ":/<path below app or chart>".
function(ombrix_add_resources target)
  foreach(base app chart)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${base}/*/i18n/*.json
      ${CMAKE_SOURCE_DIR}/${base}/*/resources/*)
    if(files)
      qt_add_resources(${target} "${target}_${base}_resources"
        PREFIX "/" BASE ${CMAKE_SOURCE_DIR}/${base}
        FILES ${files})
    endif()
  endforeach()
endfunction()

# Precompiled headers; with OMBRIX_PCH off the same header is included as
# plain text, so the sources compile the same and ccache can share objects.
function(ombrix_precompile_headers target header)
  if(OMBRIX_PCH)
    target_precompile_headers(${target} PRIVATE ${CMAKE_SOURCE_DIR}/${header})
  else()
    target_compile_options(${target} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_SOURCE_DIR}/${header}>")
  endif()
endfunction()
