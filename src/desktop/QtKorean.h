#pragma once

namespace rt {

// Qt's own words (the file dialog, the Yes and No of a question, the
// calendar's tool tips) in Korean, from the catalogues the platform ships
// (Debian: qt6-translations-l10n). Installs them into the running
// application; false where they are not installed, and Qt stays English.
bool LoadQtKorean();

} // namespace rt
