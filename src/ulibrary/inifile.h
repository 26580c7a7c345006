// The settings file's INI dialect: parsing, value references, and the writer's layout.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// Sections keep the order in which they first appeared, keys the order of first appearance
// within their section. Keys are stored in lower case; section names as written. The section
// named DEFAULT supplies keys that other sections lack. Failures throw syscomm::Error.
class IniFile final
{
public:
    static const QString DEFAULT_SECTION;

    // Parses UTF-8 text (a leading byte-order mark is skipped); sourceName names the text in
    // failure messages. Bad lines are collected and reported together at the end.
    static IniFile parse(const QByteArray &content, const QString &sourceName = QString());
    // Reads a file; one that does not exist or cannot be opened reads as empty, and so does
    // anything that is not a regular file or a link to one (a pipe would wait for a writer).
    static IniFile load(const QString &path);

    bool hasSection(const QString &name) const;
    QStringList sections() const;
    // The value with "%%" and "%(key)s" references expanded; nullopt when the section (not
    // DEFAULT itself) or the key is missing.
    std::optional<QString> value(const QString &section, const QString &key) const;
    // The value as stored, references not expanded.
    std::optional<QString> rawValue(const QString &section, const QString &key) const;

    // Sets a key of an existing section; an empty section name or DEFAULT means the defaults.
    // A value with a "%" that is not part of "%%" or of a reference is refused.
    void setValue(const QString &section, const QString &key, const QString &value);
    // Appends an empty section; no-op when it exists or names the defaults.
    void addSection(const QString &name);

    // The whole content in the writer's layout, lines ended with CR LF.
    QByteArray toBytes() const;
    // Replaces the file with toBytes() atomically: the old file survives any failure.
    void save(const QString &path) const;

private:
    // A section's keys in the order of their first appearance, found through an index: a value
    // may hold a hundred thousand references, each looked up by its key.
    class Entries
    {
    public:
        const QString *find(const QString &lowerKey) const;
        // Replaces the value of a key that is there; appends any other key.
        void set(const QString &lowerKey, const QString &value);
        void reserve(std::size_t count);
        bool empty() const { return m_list.empty(); }
        auto begin() const { return m_list.cbegin(); }
        auto end() const { return m_list.cend(); }

    private:
        std::vector<std::pair<QString, QString>> m_list;
        QHash<QString, std::size_t> m_index;
    };
    struct Section
    {
        QString name;
        Entries entries;
    };

    const Section *findSection(const QString &name) const;
    struct ExpansionBudget;
    void interpolate(const QString &section, const QString &key, const QString &text,
        const Entries &own, QString &out, int depth, ExpansionBudget &budget) const;

    Entries m_defaults;
    std::vector<Section> m_sections;
};
