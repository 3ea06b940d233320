/*
 * Installs the framework's Brazilian Portuguese translations into the running application.
 */
#include "session/FrameworkTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace travo {

bool InstallFrameworkTranslations() {
    // Parented to the application, so once installed it lives as long as the application; it is
    // deleted here when loading fails.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace travo
