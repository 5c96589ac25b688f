# Shared compile settings and the precompiled Qt headers every target reuses.

function(vell_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# Sources of one area folder, split into core files and the files of its views/ subfolder.
function(vell_collect_sources root out_core out_views)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${root}/*.cpp" "${root}/*.h")
  set(core "")
  set(views "")
  foreach(f IN LISTS all)
    if(f MATCHES "/views/")
      list(APPEND views "${f}")
    else()
      list(APPEND core "${f}")
    endif()
  endforeach()
  set(${out_core} "${core}" PARENT_SCOPE)
  set(${out_views} "${views}" PARENT_SCOPE)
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
