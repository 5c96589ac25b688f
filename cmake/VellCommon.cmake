# Shared compile settings, the layered area libraries and the precompiled Qt headers every target reuses.

option(VELL_WERROR "Treat compiler warnings as errors" ON)

function(vell_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(VELL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# One area of the core as a library of its own: vell_area(name DEPENDS <areas> LIBS <libraries>).
# The area sees its own headers and, through its dependencies, theirs: each area's include root
# is a folder holding a single link to that area, so including a header of an area that is not a
# declared dependency fails to compile. That keeps the layers pointing one way.
# Files under views/ are widgets and go to VellCoreViews instead.
function(vell_area name)
  cmake_parse_arguments(A "" "" "DEPENDS;LIBS" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}/${name}")
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  set(core "")
  set(views "")
  foreach(f IN LISTS all)
    if(f MATCHES "/views/")
      list(APPEND views "${f}")
    else()
      list(APPEND core "${f}")
    endif()
  endforeach()
  set(root "${CMAKE_BINARY_DIR}/layers/${name}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${dir}" "${root}/${name}" SYMBOLIC)
  set(target "Vell_${name}")
  add_library(${target} STATIC ${core})
  target_include_directories(${target} PUBLIC "${root}")
  set(deps "")
  foreach(d IN LISTS A_DEPENDS)
    list(APPEND deps "Vell_${d}")
  endforeach()
  target_link_libraries(${target} PUBLIC ${deps} ${A_LIBS})
  target_precompile_headers(${target} REUSE_FROM Vell_pch)
  vell_warnings(${target})
  set_property(GLOBAL APPEND PROPERTY VELL_AREAS ${target})
  set_property(GLOBAL APPEND PROPERTY VELL_VIEW_SOURCES ${views})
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
