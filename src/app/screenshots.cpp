// Renders every window of the tool, and every tab of the main window, to PNG files:
//   travo-screenshots OUTPUT_DIRECTORY
// Run it with QT_QPA_PLATFORM=offscreen on a machine without a display.
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <cstdio>

#include "serial/LinkService.h"
#include "ui/Application.h"
#include "ui/Prompts.h"
#include "ui/uAtualizacao.h"
#include "ui/uDebug.h"
#include "ui/uPrincipal.h"

namespace {

class NoPrompts final : public travo::Prompts {
public:
    void ShowMessage(QWidget*, const QString&, const QString&, travo::PromptIcon) override {}
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return false; }
    QString AskOpenFileName(QWidget*, const QString&) override { return {}; }
    QString AskSaveFileName(QWidget*, const QString&) override { return {}; }
};

bool Save(QWidget& widget, const QDir& dir, const QString& name) {
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    const bool ok = widget.grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: travo-screenshots OUTPUT_DIRECTORY\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(travo::kApplicationTitle));
    travo::InstallFrameworkTranslations();
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    NoPrompts prompts;
    travo::LinkService link;
    travo::AppWindows windows = travo::CreateAppWindows(link, prompts, [] {
        return std::vector<travo::ComPortEntry>{{200, "/dev/pts/3", "link:/dev/pts/3", "", true}};
    });
    travo::TFormPrincipal& main = *windows.principal;
    main.show();
    main.TimerPollingTimer();
    bool ok = true;

    auto* pages = main.findChild<QTabWidget*>(QStringLiteral("PageControlPrincipal"));
    for (int index = 0; pages != nullptr && index < pages->count(); ++index) {
        pages->setCurrentIndex(index);
        QApplication::processEvents();
        ok &= Save(main, dir, QStringLiteral("principal-") + pages->widget(index)->objectName());
    }
    // The SIM card page's second sub-tab.
    auto* simcard = main.findChild<QTabWidget*>(QStringLiteral("TabSimcard"));
    if (pages != nullptr && simcard != nullptr) {
        pages->setCurrentIndex(1);
        simcard->setCurrentIndex(1);
        QApplication::processEvents();
        ok &= Save(main, dir, QStringLiteral("principal-TabSheet3-Configuracao"));
        simcard->setCurrentIndex(0);
    }
    if (pages != nullptr) {
        pages->setCurrentIndex(0);
    }
    windows.debug->show();
    QApplication::processEvents();
    ok &= Save(*windows.debug, dir, QStringLiteral("debug"));
    windows.debug->hide();
    windows.atualizacao->show();
    QApplication::processEvents();
    ok &= Save(*windows.atualizacao, dir, QStringLiteral("atualizacao"));
    windows.atualizacao->hide();
    return ok ? 0 : 1;
}
