#include "ulibrary/zovavar.h"

#include "ulibrary/syscomm_base64.h"
#include "ulibrary/syscomm_net.h"
#include "ulibrary/syscomm_picture.h"

#include "picturework.h"

#include <QRegularExpression>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace {

// A failure of a step without a code of its own; it ends the call with code 300.
class StepFailure : public std::runtime_error
{
public:
    explicit StepFailure(const QString &message)
        : std::runtime_error(message.toStdString())
    { }
};

// The service's status as a code: a JSON number truncated toward zero, or a text holding a
// decimal integer (signed, blanks around it allowed). None when it holds no whole number.
std::optional<int> statusCode(const nlohmann::ordered_json &status)
{
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    if (status.is_number_integer() || status.is_number_float()) {
        const double value = std::trunc(status.get<double>());
        if (value < lowest || value > highest)
            return std::nullopt;
        if (status.is_number_unsigned())
            return int(status.get<quint64>());
        if (status.is_number_integer())
            return int(status.get<qint64>());
        return int(value);
    }
    if (status.is_string()) {
        const QString text = QString::fromStdString(status.get<std::string>()).trimmed();
        static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
        if (!integer.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        const int value = text.toInt(&ok);
        if (ok)
            return value;
    }
    return std::nullopt;
}

// The extension that decides the saved format: after the last "." of the last segment, none
// when the name has no dot or only leading ones.
QString fileExtension(const QString &path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    qsizetype start = 0;
    while (start < name.size() && name.at(start) == QLatin1Char('.'))
        ++start;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= start ? name.mid(dot + 1) : QString();
}

int scaledSide(int side, double ratio)
{
    const double value = std::trunc(side * ratio);
    if (!(value >= 0 && value <= std::numeric_limits<int>::max()))
        throw StepFailure(QStringLiteral("the resized picture would be too large"));
    return int(value);
}

// Replaces the target only once the picture is completely written: a failed save leaves any
// earlier file as it was and no partial file behind.
void saveAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw StepFailure(QStringLiteral("cannot write '%1': %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw StepFailure(QStringLiteral("cannot write '%1': %2").arg(path, reason));
    }
}

} // namespace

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
            throw StepFailure(QStringLiteral("no token"));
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
            const std::optional<int> code = statusCode(status);
            if (!code)
                throw StepFailure(QStringLiteral("the service's status %1 is no number")
                                      .arg(QString::fromStdString(status.dump())));
            return { false, *code, QString() };
        }

        // 5. The processed picture.
        const auto img = answer.find("img");
        if (img == answer.end() || !img->is_string())
            throw StepFailure(QStringLiteral("the service's answer has no picture address"));
        const syscomm::BytesResult result
            = syscomm::netImageBytes(QString::fromStdString(img->get<std::string>()));
        if (!result.ok)
            return { false, 303, result.err };

        // 6. Open.
        vips::VImage picture = picturework::openBytes(*result.bytes);

        // 7. Resize: the quotient first, then the product, truncated.
        if (_params.isresize) {
            int width = _params.size_w;
            int height = _params.size_h;
            if (_params.size_ratio == 0)
                height = scaledSide(picture.height(), double(width) / picture.width());
            else if (_params.size_ratio == 1)
                width = scaledSide(picture.width(), double(height) / picture.height());
            picture = picturework::resizeTo(picture, width, height);
        }

        // 8. Fill.
        if (const std::optional<RgbaColor> &fill = _params.bgcolor)
            picture = picturework::fillBackground(
                picture, fill->red, fill->green, fill->blue, fill->alpha);

        // 9. Formats without transparency get plain RGB.
        const QString target = _params.tarformat.toLower();
        if (target == QLatin1String("jpg") || target == QLatin1String("jpeg")
            || target == QLatin1String("bmp") || target == QLatin1String("ico"))
            picture = picturework::toRgb(picture);

        // 10. Save in the format of the path's extension.
        saveAtomically(_params.tarpic, picturework::encode(picture, fileExtension(_params.tarpic)));
        return { true, 0, QString() };
    } catch (const std::exception &e) {
        vips_error_clear();
        return { false, 300, QString::fromUtf8(e.what()).trimmed() };
    } catch (...) {
        return { false, 300, QStringLiteral("unknown failure") };
    }
}
