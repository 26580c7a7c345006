// The translation sources: every key the window looks up has a text in every language, and
// the Chinese captions are the layout's own default texts.
#include "ui_mainwindow.h"

#include <QFile>
#include <QMainWindow>
#include <QMap>
#include <QTextDocument>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

struct TsEntry
{
    // Name of the context the translation sits in, taken from the most recent name element the
    // scan passed before the translation.
    QString context;
    QString translation;
    // Set when the translation element carries any non-empty type attribute, whatever its value.
    bool unfinished = false;
};

// Reads one .ts file into key -> entry; duplicated keys are reported through `duplicates`.
QMap<QString, TsEntry> readTs(const QString &path, QStringList &duplicates, QString &error)
{
    // Keyed by source text alone, so two contexts with the same source collide; insert overwrites,
    // so the last one read wins.
    QMap<QString, TsEntry> entries;
    QFile file(path);
    // On an open failure the map comes back empty with only `error` set; callers must check
    // `error` before trusting an empty map.
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot open ") + path;
        return entries;
    }
    QXmlStreamReader xml(&file);
    QString context;
    QString source;
    // A flat scan: `context` and `source` carry over between elements, so each translation is
    // paired with the last source read before it.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            // readElementText consumes up to the matching end element, so the scan resumes after
            // it.
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            TsEntry entry;
            entry.context = context;
            entry.unfinished = !xml.attributes().value(QLatin1String("type")).isEmpty();
            entry.translation = xml.readElementText();
            // Checked before insert, so a key met three times appears twice in `duplicates`.
            if (entries.contains(source))
                duplicates << source;
            entries.insert(source, entry);
        }
    }
    // A parse error is reported after the loop; entries read before it are still returned.
    if (xml.hasError())
        error = xml.errorString();
    return entries;
}

// Built once on first call and returned by reference, so each caller sees the same 36 keys.
const QStringList &captionKeys()
{
    // The last six name combo-box items rather than widgets; the caption test finds no widget for
    // them and checks them by item index instead.
    static const QStringList keys = { "tab_item_oneclearbg", "tab_item_batchclearbg",
        "tab_item_config", "tab_item_clientservice", "lab_oneclearbg_step1_remark",
        "btn_oneclearbg_selsrcpath", "lab_oneclearbg_step2_remark", "btn_oneclearbg_seltarpath",
        "lab_oneclearbg_step3_remark", "rb_oneclearbg_tar_autosize", "rb_oneclearbg_tar_customsize",
        "lab_oneclearbg_tar_width", "lab_oneclearbg_tar_height", "lab_oneclearbg_step4_remark",
        "btn_oneclearbg_work", "lab_batchclearbg_step1_remark", "btn_batchclearbg_selsrcpath",
        "lab_batchclearbg_step2_remark", "btn_batchclearbg_seltarpath",
        "lab_batchclearbg_step3_remark", "lab_batchclearbg_step4_remark",
        "rb_batchclearbg_tar_autosize", "rb_batchclearbg_tar_customsize",
        "lab_batchclearbg_tar_width", "lab_batchclearbg_tar_height",
        "lab_batchclearbg_step5_remark", "btn_batchclearbg_work", "lab_config_api",
        "btn_config_save", "txt_clientservice_contact", "tar_customsize_width_ratio",
        "tar_customsize_height_ratio", "tar_customsize_set_size", "background_color_transparent",
        "background_color_white", "background_color_customize" };
    return keys;
}

const QStringList &messageKeys()
{
    static const QStringList keys = { "mesbox_btn_ok", "mesbox_title_hint", "config_save_success",
        "config_save_failed",
        "filefilter_all_file", "filedialog_title_selectfile", "openfile_not_supported",
        "select_local_net_picture", "source_picture_not_support",
        "clear_background_picture_invalid", "select_save_directory", "target_picture_not_support",
        "picture_width_invalid", "picture_height_invalid", "clear_background_working", "second",
        "one_clear_background_finish", "api_removebg_code_402", "api_removebg_code_403",
        "api_removebg_code_404", "api_removebg_code_405", "api_removebg_code_406",
        "api_removebg_code_500", "api_removebg_code_501", "error_code", "select_source_directory",
        "select_picture_directory", "picture_source_target_directory_same", "select_save_format",
        "numeric_file_succeed" };
    return keys;
}

} // namespace

class TstTranslations final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One row per translation source; the directory macro is pasted in by adjacent string-literal
    // concatenation.
    void everyKeyHasAText_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("zh_cn") << QStringLiteral(LANG_SOURCE_DIR "/zh_cn.ts");
        QTest::newRow("en_us") << QStringLiteral(LANG_SOURCE_DIR "/en_us.ts");
    }
    void everyKeyHasAText()
    {
        QFETCH(QString, file);
        // The 65 keys of the window plus the settings page's report of a failed save.
        QCOMPARE(captionKeys().size() + messageKeys().size(), 66);

        QStringList duplicates;
        QString error;
        const QMap<QString, TsEntry> entries = readTs(file, duplicates, error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Duplicates are joined with spaces so the failure message names every repeated key.
        QVERIFY2(duplicates.isEmpty(), qPrintable(duplicates.join(QLatin1Char(' '))));

        const QStringList expected = captionKeys() + messageKeys();
        for (const QString &key : expected) {
            QVERIFY2(entries.contains(key), qPrintable(QStringLiteral("missing: ") + key));
            const TsEntry &entry = entries[key];
            // The window looks its texts up under its own class name.
            QCOMPARE(entry.context, QStringLiteral("MainForm"));
            QVERIFY2(!entry.unfinished, qPrintable(key));
            // Trimmed, so a translation of only whitespace counts as missing.
            QVERIFY2(!entry.translation.trimmed().isEmpty(), qPrintable(key));
        }
        // The reverse check: with the loop above, the file's key set must equal `expected`
        // exactly, with no stray keys.
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            QVERIFY2(
                expected.contains(it.key()), qPrintable(QStringLiteral("unknown: ") + it.key()));
    }

    void chineseCaptionsMatchTheLayout()
    {
        QStringList duplicates;
        QString error;
        const QMap<QString, TsEntry> zh
            = readTs(QStringLiteral(LANG_SOURCE_DIR "/zh_cn.ts"), duplicates, error);
        // Duplicates are ignored here; everyKeyHasAText already fails on them.
        QVERIFY2(error.isEmpty(), qPrintable(error));

        QMainWindow window;
        // Value-initialised so every widget pointer is null until setupUi fills it.
        Ui_MainWindow ui {};
        ui.setupUi(&window);

        // Each tab is keyed by its page's object name; value() on a missing key yields an empty
        // translation, so a page without a key fails unless its tab text is empty too.
        for (int i = 0; i < ui.tab_clearbg->count(); ++i) {
            const QString key = ui.tab_clearbg->widget(i)->objectName();
            QCOMPARE(zh.value(key).translation, ui.tab_clearbg->tabText(i));
        }
        for (const QString &key : captionKeys()) {
            // findChild searches recursively by object name; keys that name no widget return null
            // and are skipped.
            const QObject *widget = window.findChild<QObject *>(key);
            if (!widget || key.startsWith(QLatin1String("tab_item_")))
                continue; // item keys and tab keys are checked on their own
            // The contact box holds rich text, so both sides are compared as plain text rather
            // than as HTML, whose serialisation can differ.
            if (const auto *contact = qobject_cast<const QTextEdit *>(widget)) {
                QTextDocument doc;
                doc.setHtml(zh.value(key).translation);
                QCOMPARE(doc.toPlainText(), contact->toPlainText());
                continue;
            }
            // Reads the generic "text" property, which covers labels, buttons and radio buttons; a
            // widget without it yields an empty string.
            QCOMPARE(zh.value(key).translation, widget->property("text").toString());
        }
        const QStringList sizeKeys = { "tar_customsize_width_ratio", "tar_customsize_height_ratio",
            "tar_customsize_set_size" };
        const QStringList bgKeys = { "background_color_transparent", "background_color_white",
            "background_color_customize" };
        // The i-th key must match the i-th item, so the key lists must follow each combo's item
        // order.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(
                zh.value(sizeKeys.at(i)).translation, ui.spb_oneclearbg_tar_sizeratio->itemText(i));
            QCOMPARE(zh.value(bgKeys.at(i)).translation, ui.cb_oneclearbg_bgmode->itemText(i));
        }
    }
};

// The moc include that follows is required because a Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TstTranslations)
#include "tst_translations.moc"
