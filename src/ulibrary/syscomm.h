// General routines of the shared library; every free function lives in namespace syscomm.
// The declarations are grouped by concern in the headers below.
#pragma once

#include "ulibrary/syscomm_base64.h"
#include "ulibrary/syscomm_clock.h"
#include "ulibrary/syscomm_identity.h"
#include "ulibrary/syscomm_misc.h"
#include "ulibrary/syscomm_net.h"
#include "ulibrary/syscomm_picture.h"
#include "ulibrary/syscomm_settings.h"
#include "ulibrary/syscomm_time.h"
#include "ulibrary/syscomm_transcript.h"
#include "ulibrary/syscomm_weburl.h"
