// The settings page: stores the service address and applies it to the jobs started afterwards.
#include "app/mainform.h"

#include "ulibrary/define.h"
#include "ulibrary/error.h"
#include "ulibrary/syscomm.h"
#include "ulibrary/udialog.h"

#include <exception>

void MainForm::btnConfigSaveClicked()
{
    const QString apiDomain = edt_config_api_url->text().trimmed();
    try {
        // A fresh install has no settings file (or one without our section); the very first save
        // creates them rather than failing on the missing section.
        syscomm::writeIniAddingSection(
            CONFIGFILE, INI_SECTION_SYSTEM, INI_KEY_API, apiDomain);
    } catch (const std::exception &e) {
        // Nothing was stored, so the addresses in force stay; the user must learn that the save
        // did not happen rather than believe the new address will be used next time.
        UDialog().showError(tr("mesbox_btn_ok"), tr("mesbox_title_hint"),
            tr("config_save_failed") + QLatin1Char('\n') + QString::fromUtf8(e.what()));
        return;
    }

    // An empty address means the built-in default, which only takes effect at the next start.
    if (!apiDomain.isEmpty())
        setApiUrl(apiDomain);

    UDialog().showMessage(tr("mesbox_btn_ok"), tr("mesbox_title_hint"), tr("config_save_success"));
}
