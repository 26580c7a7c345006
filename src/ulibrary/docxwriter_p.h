// A minimal word-processing document: plain paragraphs in the default style, saved as DOCX.
#pragma once

#include <QString>
#include <QStringList>

namespace syscomm::detail {

class DocxDocument final
{
public:
    // Line feeds inside a paragraph become line breaks, tabs become tab stops.
    void addParagraph(const QString &text) { m_paragraphs.append(text); }
    const QStringList &paragraphs() const { return m_paragraphs; }

    // Writes the package, replacing an existing file; throws Error on failure (a text with
    // characters that XML cannot hold included), leaving an existing file as it was.
    void save(const QString &path) const;

private:
    QStringList m_paragraphs;
};

} // namespace syscomm::detail
