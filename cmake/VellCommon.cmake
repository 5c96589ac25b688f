# Shared compile settings, the layered area libraries and the precompiled Qt headers every target reuses.

option(VELL_WERROR "Treat compiler warnings as errors" ON)

function(vell_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(VELL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# One area of the core as a library of its own: vell_area(name DEPENDS <areas> LIBS <libraries>).
# The area sees its own headers and, through its dependencies, theirs (vell_layer), so the layers
# point one way. Files under views/ are widgets and go to VellCoreViews instead. An area may be a
# room of a folder ("agents/api"): its library is Vell_agents_api, its headers are "agents/api/…".
function(vell_area name)
  cmake_parse_arguments(A "" "" "DEPENDS;LIBS" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}/${name}")
  string(REPLACE "/" "_" id "${name}")
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  set(core "")
  set(views "")
  foreach(f IN LISTS all)
    # Matched below the area's own folder, so a checkout whose path holds a "views" folder stays whole.
    file(RELATIVE_PATH rel "${dir}" "${f}")
    if(rel MATCHES "(^|/)views/")
      list(APPEND views "${f}")
    else()
      list(APPEND core "${f}")
    endif()
  endforeach()
  vell_layer(Vell "${name}" "${dir}" "${core}" "${A_DEPENDS}" "${A_LIBS}")
  set_property(GLOBAL APPEND PROPERTY VELL_AREAS Vell_${id})
  set_property(GLOBAL APPEND PROPERTY VELL_VIEW_SOURCES ${views})
  if(views)
    set_property(GLOBAL APPEND PROPERTY VELL_VIEW_AREAS Vell_${id})
  endif()
endfunction()

# One folder of the application as a library of its own, on the core's terms: vell_app_area(name
# DEPENDS <application folders> LIBS <libraries>). Every folder sees the whole core; of the
# application's folders only its own and those it depends on, so the main view and the
# application object at the top see every pane, and a pane never sees them.
function(vell_app_area name)
  cmake_parse_arguments(A "" "" "DEPENDS;LIBS" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}/${name}")
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  vell_layer(App "${name}" "${dir}" "${sources}" "${A_DEPENDS}" "VellCore;VellCoreViews;Qt6::Widgets;${A_LIBS}")
  set_property(GLOBAL APPEND PROPERTY VELL_APP_AREAS App_${name})
endfunction()

# The library <prefix>_<name> of one layer ("/" in a room's name becomes "_"). Its include root is a
# folder holding a single link to the layer's folder, under the layer's name ("agents/api" for a
# room), so that a header of a layer that is not a declared dependency (directly or through others)
# fails to compile.
function(vell_layer prefix name dir sources depends libs)
  string(REPLACE "/" "_" id "${name}")
  if(prefix STREQUAL "Vell")
    set(root "${CMAKE_BINARY_DIR}/layers/${id}")
  else()
    set(root "${CMAKE_BINARY_DIR}/applayers/${id}")
  endif()
  get_filename_component(link_folder "${root}/${name}" DIRECTORY)
  file(MAKE_DIRECTORY "${link_folder}")
  file(CREATE_LINK "${dir}" "${root}/${name}" SYMBOLIC)
  set(target "${prefix}_${id}")
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${root}")
  set(deps "")
  foreach(d IN LISTS depends)
    string(REPLACE "/" "_" d "${d}")
    list(APPEND deps "${prefix}_${d}")
  endforeach()
  target_link_libraries(${target} PUBLIC ${deps} ${libs})
  target_precompile_headers(${target} REUSE_FROM Vell_pch)
  vell_warnings(${target})
  vell_batch(${target})
endfunction()

set(VELL_PCH_CORE
  <QtCore/QString>
  <QtCore/QStringList>
  <QtCore/QList>
  <QtCore/QHash>
  <QtCore/QMap>
  <QtCore/QObject>
  <QtCore/QDateTime>
  <QtCore/QTimeZone>
  <QtCore/QUuid>
  <QtCore/QVariant>
  <QtCore/QJsonObject>
  <QtCore/QJsonArray>
  <QtCore/QJsonValue>
  <QtCore/QJsonDocument>
  <QtCore/QRegularExpression>
  <QtCore/QFile>
  <QtCore/QDir>
  <QtCore/QFileInfo>
  <QtCore/QMutex>
  <QtCore/QTimer>
  <functional>
  <memory>
  <optional>
  <variant>
  <vector>
)

# Compiles a target's .cpp files in batches: generated files that each #include a group of them, so
# the Qt and standard headers are parsed once per group rather than once per file. Unlike CMake's
# unity build, a batch names its members by a path relative to the batch, so checkouts in different
# folders produce the same batch files and share one compiler cache.
# Groups are cut where a member's path hash says so, not every N files: a file added or removed
# changes only the batch it falls in, the others stay cached.
# A batch is one translation unit: file-local names (static helpers, anonymous namespaces, using
# directives) of its members must not clash. Set the source property VELL_NO_BATCH on a file to keep
# it apart; files with compile properties of their own or an included .moc stay apart by themselves.
set(VELL_BATCH_MAX 12 CACHE STRING "Most .cpp files compiled as one batch (1 turns batching off)")
function(vell_batch target)
  if(VELL_BATCH_MAX LESS 2)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(members "")
  foreach(f IN LISTS sources)
    if(NOT f MATCHES "\\.cpp$" OR f MATCHES "^\\$<")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${f}")
      set(f "${source_dir}/${f}")
    endif()
    cmake_path(NORMAL_PATH f)
    get_source_file_property(no_batch "${f}" VELL_NO_BATCH)
    get_source_file_property(generated "${f}" GENERATED)
    get_source_file_property(defs "${f}" COMPILE_DEFINITIONS)
    get_source_file_property(opts "${f}" COMPILE_OPTIONS)
    get_source_file_property(skip_pch "${f}" SKIP_PRECOMPILE_HEADERS)
    if(no_batch OR generated OR defs OR opts OR skip_pch OR NOT f MATCHES "^${PROJECT_SOURCE_DIR}/")
      continue()
    endif()
    file(STRINGS "${f}" moc_include REGEX "^#include [\"<][^\">]*\\.moc[\">]")
    if(moc_include)
      continue()
    endif()
    list(APPEND members "${f}")
  endforeach()
  list(SORT members)
  list(LENGTH members count)
  if(count LESS 2)
    return()
  endif()
  set(batch_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_batches")
  set(batches "")
  set(group "")
  set(group_size 0)
  list(APPEND members "") # flushes the last group
  foreach(f IN LISTS members)
    if(f)
      list(APPEND group "${f}")
      math(EXPR group_size "${group_size} + 1")
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${f}")
      string(MD5 hash "${rel}")
      string(SUBSTRING "${hash}" 0 1 digit)
    endif()
    # A cut after one file in sixteen on average (hash digit 0), at most VELL_BATCH_MAX per batch.
    if(group AND NOT (f AND group_size LESS VELL_BATCH_MAX AND NOT digit STREQUAL "0"))
      if(group_size EQUAL 1)
        set(group "") # a group of one stays as it is
        set(group_size 0)
        continue()
      endif()
      list(GET group 0 first)
      file(RELATIVE_PATH first_rel "${PROJECT_SOURCE_DIR}" "${first}")
      string(REGEX REPLACE "[/.]" "_" name "${first_rel}")
      set(content "// Generated by vell_batch (cmake/VellCommon.cmake).\n")
      foreach(m IN LISTS group)
        file(RELATIVE_PATH m_rel "${batch_dir}" "${m}")
        string(APPEND content "#include \"${m_rel}\"\n")
      endforeach()
      set(batch "${batch_dir}/${name}")
      file(CONFIGURE OUTPUT "${batch}.cpp" CONTENT "${content}" @ONLY)
      list(APPEND batches "${batch}.cpp")
      set_source_files_properties(${group} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
      set(group "")
      set(group_size 0)
    endif()
  endforeach()
  # A class of a member file with a field of an anonymous-namespace type is fine in the member's
  # own unit; GCC only warns because, seen from the batch, the member looks like a header.
  set_source_files_properties(${batches} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  target_sources(${target} PRIVATE ${batches})
endfunction()
