// Decides whether a typed picture source is a web address rather than a local path.
#pragma once

#include <QString>

namespace syscomm {

// True when _text is a web address by URL syntax: no white space; a scheme among ftp, ftps,
// git, http, https, irc, rtmp, rtmps, rtsp, sftp, ssh, telnet; a host that is a domain name
// (two labels or more, the last one at least two characters long and ending in a letter),
// an IPv4 address or a bracketed IPv6 address, with optional user information and a port
// from 1 to 65535; a path, query and fragment of URL characters, the query being
// name=value pairs. A drive-letter path or a bare machine name is no web address.
bool isWebUrl(const QString &_text);

} // namespace syscomm
