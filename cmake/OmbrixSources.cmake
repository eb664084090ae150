# Source collection by folder (the layers of docs/ARCHITECTURE.md).

# ombrix_collect_sources(<var> DIRS <dir>... [EXCLUDE <dir>...])
# Every .cpp and .h below the given folders (relative to the source root), less
# the EXCLUDE folders.
function(ombrix_collect_sources out)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE" ${ARGN})
  set(result)
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
    list(APPEND result ${found})
  endforeach()
  foreach(dir ${ARG_EXCLUDE})
    list(FILTER result EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${dir}/")
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Data files compiled in as Qt resources. Each folder keeps the resource path
# the code reads it under (":/<prefix>/<path below the folder>").
function(ombrix_add_resources target)
  set(folders
    "core/i18n|common/i18n|*.json"
    "resources/assets|common/resources/assets|*"
    "resources/bluePrints|blueprint_core/resources/bluePrints|*")
  set(all)
  foreach(entry ${folders})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 dir)
    list(GET parts 1 prefix)
    list(GET parts 2 pattern)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/${pattern})
    foreach(file ${files})
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/${dir} ${file})
      set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${prefix}/${rel})
      list(APPEND all ${file})
    endforeach()
  endforeach()
  qt_add_resources(${target} "${target}_resources" PREFIX "/" FILES ${all})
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

# ombrix_expose_folders(<target> <folder>...)
# Puts only the given source folders on the target's public include path: a
# folder of links to them in the build tree, so an include of "<folder>/..." finds
# them and an include of any other folder of the repository does not compile.
function(ombrix_expose_folders target)
  set(dir ${CMAKE_BINARY_DIR}/exposed/${target})
  file(MAKE_DIRECTORY ${dir})
  foreach(folder ${ARGN})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${dir})
endfunction()
