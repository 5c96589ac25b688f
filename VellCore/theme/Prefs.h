#pragma once

#include <QString>

// The names of the preferences that the core and the application share. Nothing is registered
// as a default: every reader supplies the default beside the key (PrefDefault below).
struct Prefs
{
    static inline const QString completionSound = QStringLiteral("completionSound");
    static inline const QString theme = QStringLiteral("theme");
    static inline const QString font = QStringLiteral("editorFont");
    static inline const QString size = QStringLiteral("editorFontSize");
    static inline const QString lineHeight = QStringLiteral("lineHeight");
    static inline const QString width = QStringLiteral("lineWidth");
    static inline const QString hideMarkup = QStringLiteral("hideMarkup");
    static inline const QString spellcheck = QStringLiteral("spellcheck");
    static inline const QString wordCount = QStringLiteral("showWordCount");
    static inline const QString sort = QStringLiteral("sortOrder");
    static inline const QString fileNames = QStringLiteral("showFileNames");
    static inline const QString autoLight = QStringLiteral("autoLightTheme");
    static inline const QString linkStyle = QStringLiteral("linkStyle");
    static inline const QString autoDark = QStringLiteral("autoDarkTheme");
    static inline const QString alarmSound = QStringLiteral("alarmSound");
    static inline const QString alarmNotch = QStringLiteral("alarmNotch");
    static inline const QString alarmRing = QStringLiteral("alarmRing");
};

// The default every reader of a key repeats.
namespace PrefDefault {
inline constexpr bool completionSound = true;
inline const QString theme = QStringLiteral("system");
inline const QString font = QStringLiteral("avenir");
inline constexpr double size = 16;
inline constexpr double lineHeight = 1.4;
inline constexpr double width = 720;
inline constexpr bool hideMarkup = true;
inline constexpr bool spellcheck = true;
inline constexpr bool wordCount = true;
inline const QString sort = QStringLiteral("modified");
inline constexpr bool fileNames = true;
inline const QString autoLight = QStringLiteral("paper");
inline const QString linkStyle = QStringLiteral("markdown");
inline const QString autoDark = QStringLiteral("graphite");
inline const QString alarmSound = QStringLiteral("chime");
inline constexpr bool alarmNotch = true;
inline constexpr bool alarmRing = true;
// The plug-in view window alone reads "theme" with this default.
inline const QString pluginWindowTheme = QStringLiteral("paper");

inline constexpr double minFontSize = 12;
inline constexpr double maxFontSize = 26;
} // namespace PrefDefault
