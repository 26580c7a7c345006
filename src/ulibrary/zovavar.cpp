#include "ulibrary/zovavar.h"

#include "ulibrary/error.h"
#include "ulibrary/syscomm_base64.h"
#include "ulibrary/syscomm_file.h"
#include "ulibrary/syscomm_net.h"
#include "ulibrary/syscomm_picture.h"

#include "ulibrary/picturework_p.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// The service's status as a number: a JSON number (a fraction truncated toward zero) or a text
// holding a decimal integer (an optional sign, blanks around it allowed). A value beyond 64 bits
// is still a number and comes back saturated, so that the caller can tell it from no number.
std::optional<qint64> parseServiceStatus(const nlohmann::ordered_json &status)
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

    // Open.
    vips::VImage picture = picturework::openBytes(_bytes);

    // Resize: the quotient first, then the product, truncated.
    if (_params.isresize) {
        int width = _params.size_w;
        int height = _params.size_h;
        if (_params.size_ratio == 0)
            height = scaledSide(picture.height(), double(width) / picture.width());
        else if (_params.size_ratio == 1)
            width = scaledSide(picture.width(), double(height) / picture.height());
        picture = picturework::resizeTo(picture, width, height);
    }

    // Fill.
    if (const std::optional<RgbaColor> &fill = _params.bgcolor)
        picture
            = picturework::fillBackground(picture, fill->red, fill->green, fill->blue, fill->alpha);

    // Formats without transparency get plain RGB.
    const QString target = _params.tarformat.toLower();
    if (target == QLatin1String("jpg") || target == QLatin1String("jpeg")
        || target == QLatin1String("bmp") || target == QLatin1String("ico"))
        picture = picturework::toRgb(picture);

    // Save in the format of the path's extension; a failed save leaves any earlier file as it
    // was and no partial file behind.
    const QString extension = syscomm::pathExtension(_params.tarpic).mid(1);
    syscomm::writeFileAtomically(_params.tarpic, picturework::encode(picture, extension));
}

ZovavAr::ZovavAr(QString _api_url_removebg)
    : api_url_removebg(std::move(_api_url_removebg))
{ }

RemoveBgResult ZovavAr::removeBg(const RemoveBgParams &_params) const
{
    using nlohmann::ordered_json;
    try {
        syscomm::initLibraries();

        // 1. The source, in Base64 as it is stored (a web address: the downloaded body).
        syscomm::Base64Result source;
        if (_params.isremote) {
            const syscomm::BytesResult fetched = syscomm::netImageBytes(_params.srcpic);
            if (!fetched.ok)
                return { false, 300, fetched.err };
            source = syscomm::bytesToBase64(*fetched.bytes);
        } else {
            source = syscomm::imgFileToBase64(_params.srcpic);
        }
        if (!source.ok)
            return { false, 301, source.err.value_or(QString()) };

        // 2. The request, its members in the order the service expects.
        if (!_params.token)
            throw syscomm::Error(QStringLiteral("no token"));
        ordered_json request;
        request["mcode"] = _params.machine_code.toStdString();
        request["ctoken"] = _params.token->toStdString();
        request["srcformat"] = _params.srcformat.toStdString();
        request["tarformat"] = _params.tarformat.toStdString();
        request["srimg"] = source.text->toStdString();
        source = {};

        // 3. The call.
        syscomm::JsonCallResult call = syscomm::callJsonApi(api_url_removebg, request);
        request = nullptr;
        if (!call.ok)
            return { false, 302, call.err.value_or(QString()) };

        // 4. The answer: status "100" (a text) means the picture is ready.
        const QByteArray &body = call.response->body;
        const ordered_json answer = ordered_json::parse(body.cbegin(), body.cend());
        if (!answer.is_object() || !answer.contains("status"))
            return { false, 304, QStringLiteral("Server response data invalid") };
        const ordered_json &status = answer["status"];
        if (!(status.is_string() && status.get<std::string>() == "100")) {
            // The result's code is an int: a status beyond it cannot be passed on and ends the
            // call like a status that is no number.
            const std::optional<qint64> code = parseServiceStatus(status);
            if (!code || *code < std::numeric_limits<int>::min()
                || *code > std::numeric_limits<int>::max())
                throw syscomm::Error(QStringLiteral("the service's status %1 is no number")
                                         .arg(QString::fromStdString(status.dump())));
            return { false, int(*code), QString() };
        }

        // 5. The processed picture.
        const auto img = answer.find("img");
        if (img == answer.end() || !img->is_string())
            throw syscomm::Error(QStringLiteral("the service's answer has no picture address"));
        const syscomm::BytesResult result
            = syscomm::netImageBytes(QString::fromStdString(img->get<std::string>()));
        if (!result.ok)
            return { false, 303, result.err };

        // 6. The local work on it.
        processResultPicture(*result.bytes, _params);
        return { true, 0, QString() };
    } catch (const std::exception &e) {
        vips_error_clear();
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
    const QByteArray &text = call.response->body;
    const ordered_json answer = ordered_json::parse(text.cbegin(), text.cend(), nullptr, false);
    if (!answer.is_object() || !answer.contains("status") || !answer.contains("token"))
        return result;
    const ordered_json &status = answer["status"];
    // Only a text counts here: a status sent as a JSON number is not understood.
    if (!status.is_string())
        return result;
    const QString statusText = QString::fromStdString(status.get<std::string>());
    if (statusText == QLatin1String("100")) {
        result.status = 100;
        const ordered_json &token = answer["token"];
        if (token.is_string())
            result.token = QString::fromStdString(token.get<std::string>());
        return result;
    }
    if (const std::optional<qint64> number = parseServiceStatus(status)) {
        result.err = QStringLiteral("status code:") + statusText;
        result.status = *number;
    }
    return result;
}
