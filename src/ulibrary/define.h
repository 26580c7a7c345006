// Settings file name, built-in service address and the service's endpoint paths.
#pragma once

#include <QString>

extern const QString CONFIGFILE;
extern const QString API_DOMAIN;
extern const QString URL_GETTOKEN_PATH;
extern const QString URL_REMOVEBG_PATH;
