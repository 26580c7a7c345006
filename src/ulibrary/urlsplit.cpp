/*
 * Splits an address into scheme, network location, path, ";" parameters, query and fragment,
 * taking each part off the front or back of a shrinking remainder in that order. Only the network
 * location is checked. checkNetloc needs brackets to come in pairs and to hold either an IPv6
 * literal or a future-version literal, and throws Error otherwise. isIpv6Literal checks IPv6
 * literals, using isHexGroup and isDottedQuad for their groups.
 */
#include "ulibrary/urlsplit_p.h"

#include "ulibrary/error.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace syscomm::detail {

namespace {

bool isSchemeChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '+'
        || u == '-' || u == '.';
}

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Schemes whose paths carry ";" parameters; the empty scheme is a relative address.
bool usesParams(const QString &scheme)
{
    static const std::array<const char *, 16> schemes = { "", "ftp", "hdl", "prospero", "http",
        "imap", "https", "shttp", "rtsp", "rtsps", "rtspu", "sip", "sips", "mms", "sftp", "tel" };
    return std::any_of(
        schemes.begin(), schemes.end(), [&](const char *s) { return scheme == QLatin1String(s); });
}

bool isHexGroup(const QString &group)
{
    static const QRegularExpression hex(QStringLiteral(R"(\A[0-9a-fA-F]{1,4}\z)"));
    return hex.match(group).hasMatch();
}

bool isDottedQuad(const QString &text)
{
    // An octet is "0" or up to three digits without a leading zero, so "01" fails here and "256"
    // fails the toInt check.
    static const QRegularExpression octet(QStringLiteral(R"(\A(0|[1-9][0-9]{0,2})\z)"));
    const QStringList octets = text.split(QLatin1Char('.'));
    if (octets.size() != 4)
        return false;
    return std::all_of(octets.cbegin(), octets.cend(),
        [](const QString &o) { return octet.match(o).hasMatch() && o.toInt() <= 255; });
}

// An IPv6 address in text form, optionally with an IPv4 tail and a zone ("%eth0").
bool isIpv6Literal(QString text)
{
    const int percent = text.indexOf(QLatin1Char('%'));
    if (percent >= 0) {
        // A "%" with nothing after it is an empty zone and is refused.
        if (percent == text.size() - 1)
            return false;
        text.truncate(percent);
    }
    // Two "::" would leave it open how many zero groups each one stands for.
    if (text.count(QLatin1String("::")) > 1)
        return false;
    const int gap = text.indexOf(QLatin1String("::"));
    const QString head = gap < 0 ? text : text.left(gap);
    const QString tail = gap < 0 ? QString() : text.mid(gap + 2);
    QStringList groups;
    if (!head.isEmpty())
        groups << head.split(QLatin1Char(':'));
    if (!tail.isEmpty())
        groups << tail.split(QLatin1Char(':'));

    int count = 0;
    for (int i = 0; i < groups.size(); ++i) {
        const QString &g = groups.at(i);
        // Only the very last group of the address may be written as an IPv4 address.
        if (i == groups.size() - 1 && g.contains(QLatin1Char('.'))
            && (gap < 0 || !tail.isEmpty())) {
            if (!isDottedQuad(g))
                return false;
            count += 2;
        } else if (isHexGroup(g)) {
            ++count;
        } else {
            return false;
        }
    }
    // "::" stands for at least one group of zeros.
    return gap < 0 ? count == 8 : count <= 7;
}

void checkNetloc(const QString &netloc)
{
    const bool open = netloc.contains(QLatin1Char('['));
    const bool close = netloc.contains(QLatin1Char(']'));
    if (open != close)
        throw Error(QStringLiteral("invalid IPv6 address in URL: %1").arg(netloc));
    if (!open)
        return;
    // The "]" is searched only after the first "[", so host is the text between them, or
    // everything after "[" when no "]" follows it.
    const int from = netloc.indexOf(QLatin1Char('[')) + 1;
    const int to = netloc.indexOf(QLatin1Char(']'), from);
    const QString host = to < 0 ? netloc.mid(from) : netloc.mid(from, to - from);
    if (host.startsWith(QLatin1Char('v'))) {
        // An address literal of a future version: "v", its version in hex, ".", then anything.
        static const QRegularExpression future(QStringLiteral(R"(\Av[a-fA-F0-9]+\..+\z)"));
        if (!future.match(host).hasMatch())
            throw Error(QStringLiteral("invalid bracketed host in URL: %1").arg(netloc));
        return;
    }
    if (!isIpv6Literal(host))
        throw Error(QStringLiteral("invalid bracketed host in URL: %1").arg(netloc));
}

} // namespace

UrlParts urlSplit(const QString &url, bool splitParams)
{
    UrlParts parts;
    QString rest = url;

    const int colon = rest.indexOf(QLatin1Char(':'));
    if (colon > 0 && isAsciiLetter(rest.at(0))
        && std::all_of(rest.cbegin(), rest.cbegin() + colon, isSchemeChar)) {
        parts.scheme = rest.left(colon).toLower();
        rest = rest.mid(colon + 1);
    }

    if (rest.startsWith(QLatin1String("//"))) {
        int end = rest.size();
        // The netloc ends at the earliest "/", "?" or "#" after the "//", so "//h?x" gives netloc
        // "h" and leaves "?x".
        for (const QChar delim : { QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#') }) {
            const int at = rest.indexOf(delim, 2);
            if (at >= 0)
                end = std::min(end, at);
        }
        parts.netloc = rest.mid(2, end - 2);
        rest = rest.mid(end);
        checkNetloc(parts.netloc);
    }

    // The fragment is cut off before the query, so a "?" after "#" stays in the fragment: "p#a?b"
    // gives fragment "a?b" and no query.
    const int hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        parts.fragment = rest.mid(hash + 1);
        rest.truncate(hash);
    }
    const int question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        parts.query = rest.mid(question + 1);
        rest.truncate(question);
    }

    if (splitParams && usesParams(parts.scheme)) {
        // The search starts at the last "/", so only a ";" in the last segment counts: "/a;x/b;y"
        // gives path "/a;x/b" and params "y".
        const int semicolon = rest.indexOf(
            QLatin1Char(';'), std::max<qsizetype>(0, rest.lastIndexOf(QLatin1Char('/'))));
        if (semicolon >= 0) {
            parts.params = rest.mid(semicolon + 1);
            rest.truncate(semicolon);
        }
    }
    parts.path = rest;
    return parts;
}

} // namespace syscomm::detail
