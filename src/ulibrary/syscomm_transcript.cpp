#include "ulibrary/syscomm_transcript.h"

#include "ulibrary/docxwriter_p.h"
#include "ulibrary/error.h"
#include "ulibrary/syscomm_file.h"
#include "ulibrary/syscomm_time.h"

#include <nlohmann/json.hpp>
#include <opencc.h>

#include <utility>
#include <vector>

namespace syscomm {

namespace {

const QString TEXT_SEPARATOR = QStringLiteral("\uFF0C"); // ，
const QString TEXT_END = QStringLiteral("\u3002"); // 。
const QString LABEL_END = QStringLiteral("\uFF1A"); // ：
const QString TIME_SEPARATOR = QStringLiteral(" --> ");
constexpr double GROUP_GAP_SECONDS = 20.0;

QString simplifiedText(const QString &text)
{
    try {
        // Loading the dictionaries is by far the dearest step, so the converter is kept.
        static const opencc::SimpleConverter converter("t2s.json");
        return QString::fromStdString(converter.Convert(text.toStdString()));
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("cannot convert the text to simplified Chinese: %1")
                        .arg(QString::fromUtf8(e.what())));
    }
}

// For messages only; a text with broken UTF-8 must not raise a second failure.
QString shown(const nlohmann::json &value)
{
    return QString::fromStdString(
        value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

const nlohmann::json &segmentsOf(const nlohmann::json &audioRes)
{
    if (!audioRes.is_object() || !audioRes.contains("segments"))
        throw Error(QStringLiteral("the transcript has no segments"));
    const nlohmann::json &segments = audioRes.at("segments");
    if (!segments.is_array())
        throw Error(QStringLiteral("the transcript's segments are not a list"));
    return segments;
}

const nlohmann::json &field(const nlohmann::json &segment, const char *key)
{
    if (!segment.is_object() || !segment.contains(key))
        throw Error(QStringLiteral("a segment has no \"%1\"").arg(QLatin1String(key)));
    return segment.at(key);
}

// A time given as a number or as a text of a decimal number.
double seconds(const nlohmann::json &segment, const char *key)
{
    const nlohmann::json &value = field(segment, key);
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double v = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok)
            return v;
    }
    throw Error(QStringLiteral("a segment's \"%1\" is not a number: %2")
                    .arg(QLatin1String(key), shown(value)));
}

QString convertedText(const nlohmann::json &segment)
{
    const nlohmann::json &value = field(segment, "text");
    if (!value.is_string())
        throw Error(QStringLiteral("a segment's \"text\" is not a text: %1").arg(shown(value)));
    return simplifiedText(QString::fromStdString(value.get<std::string>()));
}

// Files are written with CR LF line ends, also for line feeds inside a segment text, so they
// come out the same on every platform.
QByteArray textBytes(const QString &text)
{
    QString crlf = text;
    crlf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return crlf.toUtf8();
}

} // namespace

void saveFileSrt(const nlohmann::json &audioRes, const QString &saveFile)
{
    // The lines are gathered as they are made: on a failure in the transcript the file still gets
    // everything made before it. The target is replaced only once that content is complete.
    QByteArray bytes;
    try {
        int i = 1;
        for (const nlohmann::json &segment : segmentsOf(audioRes)) {
            bytes += textBytes(QString::number(i) + QLatin1Char('\n'));
            const QString start = secondsToHmsmi(seconds(segment, "start"));
            const QString end = secondsToHmsmi(seconds(segment, "end"));
            bytes += textBytes(start + TIME_SEPARATOR + end + QLatin1Char('\n'));
            bytes += textBytes(convertedText(segment) + QLatin1Char('\n'));
            bytes += textBytes(QStringLiteral("\n"));
            ++i;
        }
    } catch (...) {
        // The transcript's own failure is the one the caller must hear of: a failure to keep
        // the partial file as well does not take its place.
        try {
            writeFileAtomically(saveFile, bytes);
        } catch (const std::exception &) { }
        throw;
    }
    writeFileAtomically(saveFile, bytes);
}

void saveFileTxt(const nlohmann::json &audioRes, const QString &saveFile)
{
    QString words;
    for (const nlohmann::json &segment : segmentsOf(audioRes)) {
        const QString text = convertedText(segment);
        words = words.isEmpty() ? text : words + TEXT_SEPARATOR + text;
    }
    if (!words.isEmpty())
        words += TEXT_END;
    writeFileAtomically(saveFile, textBytes(words));
}

void saveFileWord(const nlohmann::json &audioRes, double FileCTime, const QString &saveFile)
{
    // Label to paragraph text, in the order labels were first stored; a label stored again
    // keeps its place and takes the newer text.
    std::vector<std::pair<QString, QString>> wordDict;
    QString partWords;
    QString partTime;
    double lastEnd = 0;

    auto closeGroup = [&]() {
        if (partTime.isEmpty())
            return;
        if (!partWords.isEmpty())
            partWords += TEXT_END;
        for (auto &entry : wordDict) {
            if (entry.first == partTime) {
                entry.second = partWords;
                return;
            }
        }
        wordDict.emplace_back(partTime, partWords);
    };
    auto label = [&](const nlohmann::json &segment) {
        return timestampToStr(FileCTime + seconds(segment, "start"));
    };

    for (const nlohmann::json &segment : segmentsOf(audioRes)) {
        const double end = seconds(segment, "end");
        // Measured to this segment's end, so its own length counts toward the gap.
        const double duration = end - lastEnd;
        if (duration <= GROUP_GAP_SECONDS) {
            const QString text = convertedText(segment);
            partWords = partWords.isEmpty() ? text : partWords + TEXT_SEPARATOR + text;
            if (partTime.isEmpty())
                partTime = label(segment);
        } else {
            closeGroup();
            partWords = convertedText(segment);
            partTime = label(segment);
        }
        lastEnd = end;
    }
    closeGroup();

    detail::DocxDocument document;
    for (const auto &[labelText, paragraph] : wordDict) {
        document.addParagraph(labelText + LABEL_END);
        document.addParagraph(paragraph);
    }
    document.save(saveFile);
}

} // namespace syscomm
