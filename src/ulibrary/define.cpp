#include "ulibrary/define.h"

// Relative on purpose: the settings file lives in the working folder the tool is started from.
const QString CONFIGFILE = QStringLiteral("system.ini");
const QString INI_SECTION_SYSTEM = QStringLiteral("system");
const QString INI_KEY_LANGUAGE = QStringLiteral("language");
const QString INI_KEY_API = QStringLiteral("api");
// The local stand-in service (tools/standin) listens here by default.
const QString API_DOMAIN = QStringLiteral("http://127.0.0.1:8765/");
// The service's own path texts, sent exactly as written.
const QString URL_GETTOKEN_PATH = QStringLiteral("api/getcoken/");
const QString URL_REMOVEBG_PATH = QStringLiteral("api/reovepbg/");
