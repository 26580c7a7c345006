// Settings file name and keys, built-in service address, the service's endpoint paths and the
// picture formats the tool accepts.
#pragma once

#include <QString>
#include <QStringList>

extern const QString CONFIGFILE;
// The section and keys of the settings file that the window reads and writes.
extern const QString INI_SECTION_SYSTEM;
extern const QString INI_KEY_LANGUAGE;
extern const QString INI_KEY_API;
extern const QString API_DOMAIN;
extern const QString URL_GETTOKEN_PATH;
extern const QString URL_REMOVEBG_PATH;

// Picture formats by extension, upper case, in the order the dialogs list them. Inline so that
// a constant of another unit may be initialised from them.
inline const QStringList SRC_PIC_FORMATS { QStringLiteral("JPG"), QStringLiteral("JPEG"),
    QStringLiteral("PNG"), QStringLiteral("BMP"), QStringLiteral("WEBP"), QStringLiteral("ICO"),
    QStringLiteral("TGA"), QStringLiteral("TIFF"), QStringLiteral("AVIF") };
inline const QStringList TAR_PIC_FORMATS { QStringLiteral("PNG"), QStringLiteral("JPG"),
    QStringLiteral("JPEG"), QStringLiteral("BMP"), QStringLiteral("WEBP"), QStringLiteral("ICO") };
