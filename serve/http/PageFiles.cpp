#include "PageFiles.h"

#include <QFileInfo>
#include <QStringList>

namespace serve {

namespace {

const QString kFolder = QStringLiteral(":/web");
const QString kIndex = QStringLiteral("/index.html");

// By the name's last extension; a kind not known here goes as bytes (and,
// with nosniff, is neither run nor shown as a page).
QByteArray TypeOf(const QString& name)
{
    static const std::pair<const char*, const char*> types[] = {
        {"html", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"webmanifest", "application/manifest+json"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"ico", "image/x-icon"},
        {"woff2", "font/woff2"},
        {"txt", "text/plain; charset=utf-8"},
    };
    const QString extension = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
    for (const auto& [ext, type] : types) {
        if (extension == QLatin1String(ext)) {
            return type;
        }
    }
    return "application/octet-stream";
}

}  // namespace

std::optional<PageFile> PageFileFor(const QString& path)
{
    const QString asked = path == QLatin1String("/") ? kIndex : path;
    if (!asked.startsWith(QLatin1Char('/')) || asked.contains(QLatin1Char('\\'))) {
        return std::nullopt;
    }
    // Every segment a plain name: nothing that could climb out of the folder or name it.
    const QStringList segments = asked.mid(1).split(QLatin1Char('/'));
    for (const QString& s : segments) {
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..")) {
            return std::nullopt;
        }
    }
    const QString resource = kFolder + asked;
    if (!QFileInfo(resource).isFile()) {
        return std::nullopt;
    }
    return PageFile{resource, TypeOf(segments.last())};
}

bool IsPageAsset(const QString& path)
{
    return path != QLatin1String("/") && path != kIndex && PageFileFor(path).has_value();
}

}  // namespace serve
