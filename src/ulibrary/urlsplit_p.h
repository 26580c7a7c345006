// Splits a web address into its generic parts (scheme, network location, path, query,
// fragment), as the small URL routines of syscomm need it.
#pragma once

#include <QString>

namespace syscomm::detail {

struct UrlParts
{
    QString scheme; // lower case, empty when the address has none
    QString netloc;
    QString path;
    QString params; // ";" parameters of the last path segment, for schemes that take them
    QString query;
    QString fragment;
};

// Throws Error when the network location is malformed (unbalanced or invalid brackets).
// With splitParams, a ";" in the last path segment starts parameters for schemes that use them.
UrlParts urlSplit(const QString &url, bool splitParams);

} // namespace syscomm::detail
