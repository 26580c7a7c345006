/*
 * Checks text against URL syntax piece by piece: isWebUrl refuses empty or white-space text and
 * unlisted schemes, then splits the rest at the first '/', '?' or '#' into the authority and a
 * remainder. The authority is split at its one '@' into user information and a host with port, and
 * the remainder is cut at '#' and then at '?' into path, query and fragment. Each piece goes to
 * its own helper, and the helpers keep their compiled expressions in statics built on first use.
 */
#include "ulibrary/syscomm_weburl.h"

#include <QRegularExpression>
#include <QStringList>

namespace syscomm {

namespace {

bool isSchemeAccepted(const QString &scheme)
{
    static const QStringList schemes = {
        QStringLiteral("ftp"),   QStringLiteral("ftps"),  QStringLiteral("git"),
        QStringLiteral("http"),  QStringLiteral("https"), QStringLiteral("irc"),
        QStringLiteral("rtmp"),  QStringLiteral("rtmps"), QStringLiteral("rtsp"),
        QStringLiteral("sftp"),  QStringLiteral("ssh"),   QStringLiteral("telnet")};
    // Lowered first, so "HTTPS" passes as "https".
    return schemes.contains(scheme.toLower());
}

bool isPort(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[1-9][0-9]{0,4}$"));
    // The pattern bars leading zeros and more than five digits, so "0" and "080" already fail; the
    // bound then refuses what still exceeds 65535, such as "65536".
    return re.match(text).hasMatch() && text.toInt() <= 65535;
}

bool isDomain(const QString &host)
{
    // Labels of letters, digits, '-' and '_' that neither begin nor end with a hyphen; the
    // last label (the top-level domain) ends in a letter. Non-ASCII letters are let through
    // as they stand for internationalised names.
    if (host.size() > 253)
        return false;
    static const QRegularExpression label(
        QStringLiteral("^[\\p{L}\\p{N}](?:[\\p{L}\\p{N}_-]{0,61}[\\p{L}\\p{N}])?$"));
    static const QRegularExpression tld(
        QStringLiteral("^[\\p{L}\\p{N}][\\p{L}\\p{N}_-]{0,61}\\p{L}$"));
    // Empty labels are kept, so "a..com" or a trailing dot as in "example.com." fails, and
    // "localhost" is refused for having one label only.
    const QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() < 2)
        return false;
    for (int i = 0; i + 1 < labels.size(); ++i)
        if (!label.match(labels[i]).hasMatch())
            return false;
    return tld.match(labels.last()).hasMatch();
}

bool isIpv4(const QString &host)
{
    static const QRegularExpression re(QStringLiteral(
        "^(25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])(\\.(25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])){3}$"));
    return re.match(host).hasMatch();
}

bool isIpv6(const QString &host)
{
    // Eight groups of one to four hex digits, "::" standing once for one or more zero groups,
    // the last two groups optionally written as an IPv4 address.
    static const QRegularExpression group(QStringLiteral("^[0-9A-Fa-f]{1,4}$"));
    const int gap = host.indexOf(QStringLiteral("::"));
    // The second search starts one character later, so ":::" counts as two gaps and is refused.
    if (gap >= 0 && host.indexOf(QStringLiteral("::"), gap + 1) >= 0)
        return false;
    // An empty part (nothing on one side of "::") adds no groups; an IPv4 address is taken only as
    // the final item of the last part, and counts as two groups.
    const auto countGroups = [](const QString &part, bool lastPart, int &groups) {
        if (part.isEmpty())
            return true;
        const QStringList items = part.split(QLatin1Char(':'));
        for (int i = 0; i < items.size(); ++i) {
            if (lastPart && i + 1 == items.size() && isIpv4(items[i])) {
                groups += 2;
                continue;
            }
            if (!group.match(items[i]).hasMatch())
                return false;
            ++groups;
        }
        return true;
    };
    int groups = 0;
    if (gap < 0)
        return countGroups(host, true, groups) && groups == 8;
    // With "::" fewer than eight written groups are needed, so the gap stands for at least one:
    // "1::8" counts 2 and passes, "::" counts 0 and passes.
    return countGroups(host.left(gap), false, groups)
           && countGroups(host.mid(gap + 2), true, groups) && groups < 8;
}

bool isHostPort(const QString &hostPort)
{
    QString host = hostPort;
    if (host.startsWith(QLatin1Char('['))) {
        const int close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        const QString rest = host.mid(close + 1);
        // After ']' only nothing or ":port" may follow.
        if (!rest.isEmpty() && !(rest.startsWith(QLatin1Char(':')) && isPort(rest.mid(1))))
            return false;
        return isIpv6(host.mid(1, close - 1));
    }
    const int colon = host.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        // A second colon refuses the text, so an IPv6 address passes only in brackets.
        if (host.indexOf(QLatin1Char(':'), colon + 1) >= 0 || !isPort(host.mid(colon + 1)))
            return false;
        host = host.left(colon);
    }
    return isDomain(host) || isIpv4(host);
}

bool isUserInfo(const QString &userInfo)
{
    if (userInfo.isEmpty())
        return true;
    // The user name as an e-mail local part (dot-separated atoms); a password may hold
    // anything but the characters that would end the authority.
    static const QRegularExpression user(QStringLiteral(
        "^[-!#$%&'*+/=?^_`{}|~0-9A-Za-z]+(\\.[-!#$%&'*+/=?^_`{}|~0-9A-Za-z]+)*$"));
    // Split at the last colon, so any earlier colon falls in the user part, which the pattern
    // refuses; an empty password, as in "user:", passes.
    const int colon = userInfo.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return user.match(userInfo).hasMatch();
    const QString password = userInfo.mid(colon + 1);
    for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#'), QLatin1Char('@')})
        if (password.contains(c))
            return false;
    return user.match(userInfo.left(colon)).hasMatch();
}

// Characters a path or fragment may hold: unreserved, sub-delimiters, ':', '@', '/', '%'
// escapes, and non-ASCII letters (which a browser would percent-encode).
bool isUrlText(const QString &text, bool allowQuestionMark)
{
    static const QRegularExpression re(
        QStringLiteral("^[\\p{L}\\p{N}\\-._~!$&'()*+,;=:@/%]*$"));
    static const QRegularExpression withQuestion(
        QStringLiteral("^[\\p{L}\\p{N}\\-._~!$&'()*+,;=:@/%?]*$"));
    return (allowQuestionMark ? withQuestion : re).match(text).hasMatch();
}

bool isQuery(const QString &query)
{
    // name=value pairs separated by '&'; at least one pair must carry a value.
    if (!isUrlText(query, true))
        return false;
    bool anyValue = false;
    // "a=1&b", "a=1&&b=2" and "a=&b=" are refused, while "a=&b=2" passes.
    for (const QString &pair : query.split(QLatin1Char('&'))) {
        const int eq = pair.indexOf(QLatin1Char('='));
        if (eq < 0)
            return false;
        anyValue = anyValue || eq + 1 < pair.size();
    }
    return anyValue;
}

} // namespace

bool isWebUrl(const QString &_text)
{
    if (_text.isEmpty())
        return false;
    for (const QChar c : _text)
        if (c.isSpace())
            return false;

    static const QRegularExpression schemeRe(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    const QRegularExpressionMatch scheme = schemeRe.match(_text);
    if (!scheme.hasMatch() || !isSchemeAccepted(scheme.captured(1)))
        return false;

    QString rest = _text.mid(scheme.capturedLength());
    // Without any of these characters the whole rest is the authority and the remainder is empty.
    const int authorityEnd = rest.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    const QString authority = authorityEnd < 0 ? rest : rest.left(authorityEnd);
    rest = authorityEnd < 0 ? QString() : rest.mid(authorityEnd);

    if (authority.isEmpty() || authority.count(QLatin1Char('@')) > 1)
        return false;
    const int at = authority.indexOf(QLatin1Char('@'));
    if (at >= 0 && !isUserInfo(authority.left(at)))
        return false;
    // Without '@', at is -1 and mid(0) hands on the whole authority.
    if (!isHostPort(authority.mid(at + 1)))
        return false;

    QString fragment;
    // The fragment is cut off first, at the first '#', so a later '?' belongs to it.
    const int hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        fragment = rest.mid(hash + 1);
        rest = rest.left(hash);
    }
    QString query;
    const int question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        query = rest.mid(question + 1);
        rest = rest.left(question);
    }
    return isUrlText(rest, false) && (query.isEmpty() || isQuery(query))
           && isUrlText(fragment, true);
}

} // namespace syscomm
