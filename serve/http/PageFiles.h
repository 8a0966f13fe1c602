// The page's files: whatever the resource folder :/web/ holds, served by its
// path ("/" is index.html), its type from its name's extension. Nothing is
// listed here: a file added to serve/web/ is served as it is.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace serve {

struct PageFile {
    QString resource;         // ":/web/..."
    QByteArray contentType;   // for the Content-Type header
};

// The file of the page at a request's path; none for a path outside the
// folder (any "." or ".." segment, a backslash, an empty segment), for a
// folder, or for a file that is not there.
std::optional<PageFile> PageFileFor(const QString& path);

// A file of the page other than the page itself (its scripts, style,
// manifest, icons): served before sign-in, as the sign-in form and an
// installed app's launcher need them.
bool IsPageAsset(const QString& path);

}  // namespace serve
