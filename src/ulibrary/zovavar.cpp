#include "ulibrary/zovavar.h"

#include "ulibrary/error.h"
#include "ulibrary/syscomm_base64.h"
#include "ulibrary/syscomm_file.h"
#include "ulibrary/syscomm_net.h"
#include "ulibrary/syscomm_picture.h"

#include "ulibrary/picturework_p.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The service's status as a number: a JSON number (a fraction truncated toward zero) or a text
// holding a decimal integer (an optional sign, blanks around it allowed). A value beyond 64 bits
// is still a number and comes back saturated, so that the caller can tell it from no number.
std::optional<qint64> parseServiceStatus(const nlohmann::json &status)
{
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    if (status.is_number_unsigned()) {
        const quint64 value = status.get<quint64>();
        return value > quint64(highest) ? highest : qint64(value);
    }
    if (status.is_number_integer())
        return status.get<qint64>();
    if (status.is_number_float()) {
        const double value = std::trunc(status.get<double>());
        if (std::isnan(value))
            return std::nullopt;
        if (value <= double(lowest))
            return lowest;
        if (value >= double(highest))
            return highest;
        return qint64(value);
    }
    if (status.is_string()) {
        const QString text = QString::fromStdString(status.get<std::string>()).trimmed();
        static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
        if (!integer.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        const qint64 value = text.toLongLong(&ok, 10);
        if (ok)
            return value;
        return text.startsWith(QLatin1Char('-')) ? lowest : highest;
    }
    return std::nullopt;
}

// The members one call reads of an answer.
using AnswerKeys = std::array<std::string_view, 2>;

// Reads an answer in one pass and keeps only the top-level members its caller reads; the rest
// is checked for syntax and dropped at once. A full document would cost a map insertion per
// member (and an ordered one a scan of all members before it), which a hostile service turns
// into seconds or minutes with an answer of a million short keys. Of a kept member that is an
// array or an object only its kind is kept: no caller reads into one.
class AnswerMembers final
{
public:
    using json = nlohmann::json;

    explicit AnswerMembers(const AnswerKeys &wanted)
        : m_wanted(wanted)
    { }

    // An object holding the kept members (a repeated member: its last value), or null when the
    // answer is not an object.
    json take() { return std::move(m_root); }
    // The parser's own description of the text's first fault, if any.
    const std::string &fault() const { return m_fault; }
    // Whether the reading stopped at nesting past MAX_ANSWER_DEPTH.
    bool tooDeep() const { return m_tooDeep; }

    bool null() { return value(json()); }
    bool boolean(bool v) { return value(json(v)); }
    bool number_integer(json::number_integer_t v) { return value(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return value(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t &) { return value(json(v)); }
    bool string(json::string_t &v) { return value(json(std::move(v))); }
    bool binary(json::binary_t &) { return value(json()); }
    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(json::string_t &name)
    {
        // Only the answer's own members count, and only inside an object answer.
        if (m_depth == 1 && m_root.is_object())
            m_member = std::find(m_wanted.begin(), m_wanted.end(), name) != m_wanted.end()
                ? &m_root[name]
                : nullptr;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const json::exception &e)
    {
        m_fault = e.what();
        return false;
    }

private:
    bool value(json &&v)
    {
        if (m_depth == 1 && m_member)
            *m_member = std::move(v);
        return true;
    }
    bool open(json &&container)
    {
        // The parser keeps its nesting on the heap, so depth costs no stack; the bound is on what
        // the tool agrees to read, and stopping here spares reading the rest.
        if (m_depth == MAX_ANSWER_DEPTH) {
            m_tooDeep = true;
            return false;
        }
        if (m_depth == 0 && container.is_object())
            m_root = std::move(container);
        else
            value(std::move(container));
        ++m_depth;
        return true;
    }
    bool close()
    {
        if (--m_depth == 1)
            m_member = nullptr;
        return true;
    }

    AnswerKeys m_wanted;
    json m_root;
    json *m_member = nullptr;
    int m_depth = 0;
    bool m_tooDeep = false;
    std::string m_fault;
};

// Parses a service answer, keeping only the members named in wanted (see AnswerMembers). None
// comes back for an answer nested past MAX_ANSWER_DEPTH before any fault of its syntax. Text
// that is not JSON to its last byte throws the parser's error.
std::optional<nlohmann::json> parseServiceAnswer(const QByteArray &body, const AnswerKeys &wanted)
{
    AnswerMembers members(wanted);
    if (!nlohmann::json::sax_parse(body.cbegin(), body.cend(), &members)) {
        if (members.tooDeep())
            return std::nullopt;
        throw syscomm::Error(QString::fromStdString(members.fault()));
    }
    // The parser takes a NUL byte for the end of its input (as in a C string), and JSON holds
    // none but escaped: one here means the text goes on after what was read.
    if (const qsizetype at = body.indexOf('\0'); at >= 0)
        throw syscomm::Error(
            QStringLiteral("syntax error at byte %1: the answer goes on after a NUL byte")
                .arg(at + 1));
    return members.take();
}

// Texts from the service that the tool passes on (an address to the HTTP library, a token to
// later requests) must arrive whole: a U+0000 would cut them short where they become C strings.
bool holdsNul(const nlohmann::json &text)
{
    return text.get_ref<const std::string &>().find('\0') != std::string::npos;
}

// Writes text as a JSON string the way nlohmann's dump() does without ensure_ascii: the short
// escapes, \u00xx for the other control characters, everything else as its UTF-8 bytes.
void appendJsonString(QByteArray &out, const QString &text)
{
    // Lone surrogates become "?" here, so the bytes are always valid UTF-8.
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (uchar(c) < 0x20) {
                static const char hex[] = "0123456789abcdef";
                const char escaped[] = { '\\', 'u', '0', '0', hex[uchar(c) >> 4], hex[c & 0xf] };
                out.append(escaped, sizeof escaped);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

int scaledSide(int side, double ratio)
{
    const double value = std::trunc(side * ratio);
    if (!(value >= 0 && value <= std::numeric_limits<int>::max()))
        throw syscomm::Error(QStringLiteral("the resized picture would be too large"));
    return int(value);
}

} // namespace

void processResultPicture(const QByteArray &_bytes, const RemoveBgParams &_params)
{
    syscomm::initLibraries();
    const picturework::ExclusiveUse exclusive;
    const QString target = _params.tarformat.toLower();
    const bool icon = target == QLatin1String("ico");
    // These formats hold no transparency: a picture without a fill is shown as it looks on a
    // white page, rather than with whatever colour its transparent pixels happen to store.
    const bool opaqueFormat = target == QLatin1String("jpg") || target == QLatin1String("jpeg")
        || target == QLatin1String("bmp");

    // The bands of the saved picture, decided here once; the steps below only prepare for it.
    enum class Bands {
        AsStored, // no fill in a format with transparency: the picture as the service made it
        Srgb, // 8-bit sRGB, with an alpha band when the picture has one
        Rgb, // 8-bit RGB without alpha
    };
    // An icon keeps its alpha unless it was filled.
    const Bands bands = opaqueFormat || (icon && _params.bgcolor) ? Bands::Rgb
        : icon || _params.bgcolor                                 ? Bands::Srgb
                                                                  : Bands::AsStored;

    // Open: the header alone, its size checked before any pixel is decoded.
    const vips::VImage opened = picturework::openBytes(_bytes);
    vips::VImage picture = opened;

    const std::optional<RgbaColor> asked = _params.bgcolor || !opaqueFormat
        ? _params.bgcolor
        : std::optional<RgbaColor>(RgbaColor { 255, 255, 255, 255 });
    // A picture without alpha covers any fill: it stays itself, without a band added only to be
    // blended away.
    const bool fill = asked && picture.has_alpha();
    if (asked && !fill)
        picture = picturework::toSrgb(picture);
    const RgbaColor colour = asked.value_or(RgbaColor { 0, 0, 0, 0 });
    // Over an opaque colour the result is opaque, and compositing and resizing commute (both
    // are linear in premultiplied values): the picture is flattened onto the colour first, so
    // the resize works on plain 8-bit colour. Over a see-through colour the result keeps an
    // alpha that must be resized premultiplied, so the fill waits until after the resize.
    const bool opaqueFill = fill && colour.alpha == 255;
    if (opaqueFill)
        picture = picturework::flattenOver(picture, colour.red, colour.green, colour.blue);

    // Resize: the quotient first, then the product, truncated.
    int width = picture.width();
    int height = picture.height();
    if (_params.isresize) {
        width = _params.size_w;
        height = _params.size_h;
        if (_params.size_ratio == 0)
            height = scaledSide(picture.height(), double(width) / picture.width());
        else if (_params.size_ratio == 1)
            width = scaledSide(picture.width(), double(height) / picture.height());
        picturework::checkSize(width, height);
    }
    // An icon holds no more than its largest size: shrinking first keeps a large picture's
    // later work small.
    if (icon && (width > picturework::ICON_SIDE || height > picturework::ICON_SIDE)) {
        const double scale = std::min(double(picturework::ICON_SIDE) / std::max(width, 1),
            double(picturework::ICON_SIDE) / std::max(height, 1));
        width = std::max(1, int(std::lround(width * scale)));
        height = std::max(1, int(std::lround(height * scale)));
    }
    const picturework::SingleThreaded threads;
    if (_params.isresize || width != picture.width() || height != picture.height())
        picture = picturework::resizeTo(picture, width, height);

    if (fill && !opaqueFill)
        picture = picturework::fillBackground(
            picture, colour.red, colour.green, colour.blue, colour.alpha);

    switch (bands) {
    case Bands::Rgb:
        picture = picturework::toRgb(picture);
        break;
    case Bands::Srgb:
        // The flattened picture had alpha, and its fill made that alpha opaque.
        picture = opaqueFill ? picturework::withOpaqueAlpha(picture) : picturework::toSrgb(picture);
        break;
    case Bands::AsStored:
        break;
    }

    // Save in the format of the path's extension; a failed save leaves any earlier file as it
    // was and no partial file behind. The encoded bytes count only once the decoding is known to
    // have gone through whole.
    const QString extension = syscomm::pathExtension(_params.tarpic).mid(1);
    const picturework::Encoded encoded = picturework::encode(picture, extension);
    picturework::ensureWhole(opened);
    syscomm::writeFileAtomically(_params.tarpic, encoded.bytes());
}

QByteArray removeBgRequestBody(const RemoveBgParams &_params, const QByteArray &_source)
{
    if (!_params.token)
        throw syscomm::Error(QStringLiteral("no token"));
    const std::pair<const char *, const QString *> texts[]
        = { { "mcode", &_params.machine_code }, { "ctoken", &*_params.token },
              { "srcformat", &_params.srcformat }, { "tarformat", &_params.tarformat } };
    // The short members are escaped on their own; the Base64 text needs no escaping.
    QByteArray head;
    for (const auto &[name, text] : texts) {
        head.append(head.isEmpty() ? "{\"" : ",\"").append(name).append("\":");
        appendJsonString(head, *text);
    }
    head.append(",\"srimg\":\"");

    const qsizetype encoded = (_source.size() + 2) / 3 * 4;
    QByteArray body;
    body.reserve(head.size() + encoded + 2);
    body.append(head);
    // In slices, so that no second copy of the whole picture's text is ever made. A slice's
    // text (64 KiB) stays below the size the allocator maps on its own, so one block serves
    // every slice instead of fresh pages each time (measured: 19 ms against 31 ms for 2.6 MB).
    constexpr qsizetype slice = 3 * 16 * 1024;
    for (qsizetype at = 0; at < _source.size(); at += slice)
        body.append(
            QByteArray::fromRawData(_source.constData() + at, std::min(slice, _source.size() - at))
                .toBase64());
    body.append("\"}");
    return body;
}

RemoveBgAnswer readRemoveBgAnswer(const QByteArray &_body)
{
    using nlohmann::json;
    try {
        const std::optional<json> answer
            = parseServiceAnswer(_body, AnswerKeys { "status", "img" });
        if (!answer || !answer->is_object() || !answer->contains("status"))
            return { false, 304, QStringLiteral("Server response data invalid"), QString() };

        // Status "100" (a text) means the picture is ready.
        const json &status = answer->at("status");
        if (!(status.is_string() && status.get<std::string>() == "100")) {
            // The result's code is an int: a status beyond it cannot be passed on and ends the
            // call like a status that is no number.
            const std::optional<qint64> code = parseServiceStatus(status);
            if (!code || *code < std::numeric_limits<int>::min()
                || *code > std::numeric_limits<int>::max())
                return { false, 300,
                    QStringLiteral("the service's status %1 is no number")
                        .arg(status.is_array()       ? QStringLiteral("[...]")
                                : status.is_object() ? QStringLiteral("{...}")
                                                     : QString::fromStdString(status.dump())),
                    QString() };
            return { false, int(*code), QString(), QString() };
        }

        const auto img = answer->find("img");
        if (img == answer->end() || !img->is_string())
            return { false, 300, QStringLiteral("the service's answer has no picture address"),
                QString() };
        if (holdsNul(*img))
            return { false, 300,
                QStringLiteral("the service's picture address holds a NUL character"), QString() };
        return { true, 0, QString(), QString::fromStdString(img->get<std::string>()) };
    } catch (const std::exception &e) {
        return { false, 300, QString::fromUtf8(e.what()).trimmed(), QString() };
    } catch (...) {
        return { false, 300, QStringLiteral("unknown failure"), QString() };
    }
}

ZovavAr::ZovavAr(QString _api_url_removebg)
    : api_url_removebg(std::move(_api_url_removebg))
{ }

RemoveBgResult ZovavAr::removeBg(const RemoveBgParams &_params) const
{
    try {
        syscomm::initLibraries();

        // 1. The source as it is stored (a web address: the downloaded body).
        QByteArray source;
        if (_params.isremote) {
            syscomm::BytesResult fetched = syscomm::netImageBytes(_params.srcpic);
            if (!fetched.ok)
                return { false, 300, fetched.err };
            source = std::move(*fetched.bytes);
        } else if (QString err; !syscomm::readSourceFile(_params.srcpic, &source, &err)) {
            return { false, 301, err };
        }

        // 2. The request, its members in the order the service expects; the Base64 text is
        // written straight into it.
        QByteArray request = removeBgRequestBody(_params, source);
        source = QByteArray();

        // 3. The call.
        syscomm::JsonCallResult call = syscomm::postJsonBody(api_url_removebg, request);
        request = QByteArray();
        if (!call.ok)
            return { false, 302, call.err.value_or(QString()) };

        // 4. The answer.
        const RemoveBgAnswer answer = readRemoveBgAnswer(call.response->body);
        call.response.reset();
        if (!answer.ready)
            return { false, answer.code, answer.err };

        // 5. The processed picture.
        const syscomm::BytesResult result = syscomm::netImageBytes(answer.img);
        if (!result.ok)
            return { false, 303, result.err };

        // 6. The local work on it.
        processResultPicture(*result.bytes, _params);
        return { true, 0, QString() };
    } catch (const std::exception &e) {
        // The picture library's error buffer is cleared by the picture work itself, while no
        // other call can be adding to it.
        return { false, 300, QString::fromUtf8(e.what()).trimmed() };
    } catch (...) {
        return { false, 300, QStringLiteral("unknown failure") };
    }
}

TokenResult fetchToken(const QString &_apiUrl, const QString &_machineCode)
{
    using nlohmann::ordered_json;
    TokenResult result;
    result.err = QStringLiteral("Unknown error");
    result.status = 333;

    ordered_json body;
    body["mcode"] = _machineCode.toStdString();
    const syscomm::JsonCallResult call = syscomm::callJsonApi(_apiUrl, body);
    if (call.err) {
        result.status = 302;
        result.err = *call.err;
    }
    if (!call.ok || !call.response)
        return result;

    // What cannot be read from the answer leaves the record as it stands.
    std::optional<nlohmann::json> parsed;
    try {
        parsed = parseServiceAnswer(call.response->body, AnswerKeys { "status", "token" });
    } catch (const std::exception &) { }
    if (!parsed)
        return result;
    const nlohmann::json &answer = *parsed;
    if (!answer.is_object() || !answer.contains("status") || !answer.contains("token"))
        return result;
    const nlohmann::json &status = answer.at("status");
    // Only a text counts here: a status sent as a JSON number is not understood.
    if (!status.is_string())
        return result;
    const QString statusText = QString::fromStdString(status.get<std::string>());
    if (statusText == QLatin1String("100")) {
        result.status = 100;
        const nlohmann::json &token = answer.at("token");
        if (token.is_string() && !holdsNul(token))
            result.token = QString::fromStdString(token.get<std::string>());
        return result;
    }
    if (const std::optional<qint64> number = parseServiceStatus(status)) {
        result.err = QStringLiteral("status code:") + statusText;
        result.status = *number;
    }
    return result;
}
