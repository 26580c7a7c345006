# One place for the language level, warnings and Qt macros shared by every target.
add_library(project_options INTERFACE)
target_compile_features(project_options INTERFACE cxx_std_17)
target_compile_options(project_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
# glib (under libvips) has a struct member named "signals"; Qt's keyword macros would break it.
target_compile_definitions(project_options INTERFACE QT_NO_KEYWORDS QT_NO_FOREACH)
# A library named on the link line but never called is not loaded at start (the window never
# touches OpenCC or libzip); some toolchains do this by default, this makes it hold everywhere.
target_link_options(project_options INTERFACE LINKER:--as-needed)
