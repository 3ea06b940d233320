/*
 * Checks the main window of the configuration tool against a fake serial port: a pseudo-terminal
 * peer stands in for the tracker, a fixture-owned link carries frames, and a prompt recorder
 * captures message boxes. Tests drive the window by triggering named menu actions or calling its
 * click and timer slots directly. They then check menu states, status-bar panels, the link's
 * state, the bytes the peer received and the error boxes shown. The port list is a fixture vector
 * that the window only rereads on a rescan, which closing the port or showing the port menu
 * triggers. A few free tests at the end cover framework translations and where file dialogs start.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include "support/Wait.h"
#include "support_qt/AppFixture.h"
#include "ui/Application.h"
#include "ui/QtPrompts.h"
#include "ui/uAtualizacao.h"
#include "ui/uCadastro.h"
#include "ui/uEstacao.h"
#include "ui/uHistorico.h"

namespace travo::test {
namespace {

// Builds the six-byte identification payload: model, version, then the serial in big-endian order.
// For example, serial 123456 (0x0001E240) becomes the bytes 00 01 E2 40.
Bytes IdentificationPayload(std::uint8_t model, std::uint8_t version, std::uint32_t serial) {
    return {model,
            version,
            static_cast<std::uint8_t>(serial >> 24),
            static_cast<std::uint8_t>(serial >> 16),
            static_cast<std::uint8_t>(serial >> 8),
            static_cast<std::uint8_t>(serial)};
}

// The main window and its menus.
class MainWindowTest : public AppFixture {
protected:
    // Looks the widget or action up by object name anywhere under the main window. The type
    // defaults to QAction, and the result is null when nothing matches, so callers assert before
    // dereferencing.
    template <typename T = QAction>
    T* find(const char* name) {
        return main().findChild<T*>(QString::fromLatin1(name));
    }
    // Returns the submenu's own action so the enabled state of the whole port submenu can be
    // tested in one place.
    QAction* menuNumPorta() { return find<QMenu>("MenuNumPorta")->menuAction(); }
    // Lists the port menu entries by object name, with "*" appended to the checked one. A rescan
    // that keeps COM200 chosen yields {"COM7", "COM200*"}.
    std::vector<QString> PortItems() {
        std::vector<QString> items;
        for (QAction* a : find<QMenu>("MenuNumPorta")->actions()) {
            items.push_back(a->objectName() + (a->isChecked() ? "*" : ""));
        }
        return items;
    }
};

TEST_F(MainWindowTest, StartsClosedWithTheMenusOfAClosedPort) {
    main().show();
    ASSERT_TRUE(WaitFor([&] { return main().isVisible(); }));
    EXPECT_EQ(main().windowTitle(), "Configurador - TRAVO-MICRO - V1.06");
    EXPECT_EQ(main().centralWidget()->size().width(), 738);
    // The menu bar is subtracted so the check covers only the client area below it.
    EXPECT_EQ(main().height() - main().menuBar()->height(), 629);
    // The entries technicians know first, in their places; what was added after them.
    std::vector<QString> bar;
    // Hidden entries are skipped, so only what a technician actually sees is compared, in menu-bar
    // order.
    for (QAction* entry : main().menuBar()->actions()) {
        if (entry->isVisible()) {
            bar.push_back(entry->text());
        }
    }
    EXPECT_EQ(bar, (std::vector<QString>{"Sair", "Porta Serial", "Debug", "Perfil",
                                         "Verificar instalação", "Estação", "Histórico"}));
    struct Item {
        const char* name;
        const char* caption;
        bool enabled;
        bool visible;
    };
    // Expected state of each action while the port is closed. Closing, Debug and firmware update
    // start disabled, and firmware update is also hidden.
    const Item items[] = {
        {"Sair1", "Sair", true, true},
        {"MenuSerialAbrir", "Abrir", true, true},
        {"MenuSerialFechar", "Fechar", false, true},
        {"Atualizaodefirmware1", "Atualização de firmware", false, false},
        {"Debug1", "Debug", false, true},
        {"Estacao1", "Estação", true, true},
        {"Historico1", "Histórico", true, true},
        {"ConfigBaud115200", "115200 bps", true, true},
    };
    for (const Item& item : items) {
        QAction* action = find(item.name);
        ASSERT_NE(action, nullptr) << item.name;
        EXPECT_EQ(action->text(), QString::fromUtf8(item.caption)) << item.name;
        EXPECT_EQ(action->isEnabled(), item.enabled) << item.name;
        EXPECT_EQ(action->isVisible(), item.visible) << item.name;
    }
    EXPECT_TRUE(find("ConfigBaud115200")->isChecked());
    EXPECT_FALSE(find<QMenu>("MenuVelocidadePorta")->menuAction()->isVisible());
    EXPECT_EQ(find<QLabel>("LabelStatusCmd")->text(), "");
    EXPECT_EQ(find<QTabWidget>("PageControlPrincipal")->count(), 8);
    EXPECT_EQ(find<QTabWidget>("PageControlPrincipal")->currentWidget()->objectName(), "TabSheet2");
    // The fixture offers a single port, number 200, and it is selected and ticked from the start.
    EXPECT_EQ(main().selectedPort(), 200u);
    EXPECT_EQ(PortItems(), (std::vector<QString>{"COM200*"}));
    // The entry text puts the device path after a tab, so it lines up as a second column in the
    // menu.
    EXPECT_EQ(find("COM200")->text(), QString::fromStdString("COM200\t" + peer.path()));
    EXPECT_FALSE(link.linkReady());
}

TEST_F(MainWindowTest, WindowsAreCreatedInOrderAndOnlyTheMainOneIsShown) {
    // Only direct children are scanned; Qt returns them in creation order, which is what the
    // expected list pins down.
    const auto children = main().findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    std::vector<QString> windowsInOrder;
    for (QWidget* w : children) {
        if (w->isWindow()) {
            windowsInOrder.push_back(w->objectName());
        }
    }
    EXPECT_EQ(windowsInOrder,
              (std::vector<QString>{"FormAtualizacao", "FormDebug", "FormCadastro",
                                    "FormVerificacao", "FormEstacao", "FormHistorico"}));
    EXPECT_EQ(windows.cadastro->windowTitle(), "Cadastro novo sensor");
    EXPECT_EQ(windows.cadastro->size(), QSize(569, 461));
    EXPECT_FALSE(windows.cadastro->isVisible());
    EXPECT_FALSE(windows.debug->isVisible());
    EXPECT_FALSE(windows.atualizacao->isVisible());
    EXPECT_FALSE(windows.estacao->isVisible());
    EXPECT_FALSE(windows.historico->isVisible());
}

TEST_F(MainWindowTest, HistoricoShowsTheHistoryWindowWithThePortOpenOrClosed) {
    const QString history = QString::fromStdString(runtime.File("historico.sqlite"));
    windows.historico->SetDatabasePath(history);
    // The same steps run first with the port closed and then open, so the history window must not
    // depend on the link.
    for (const bool open : {false, true}) {
        if (open) {
            Open();
            ASSERT_TRUE(link.isOpen());
        }
        // Each pass reopens the window after the previous pass closed it.
        find("Historico1")->trigger();
        ASSERT_TRUE(WaitFor([&] { return windows.historico->isVisible(); }));
        EXPECT_EQ(windows.historico->findChild<QLabel*>(QStringLiteral("LabelEntradas"))->text(),
                  "Nenhuma entrada");
        windows.historico->close();
    }
    // The window only reads: no history was begun.
    EXPECT_FALSE(QFileInfo::exists(history));
}

TEST_F(MainWindowTest, OpeningSendsTheIdentificationRequestAtOnceThenEveryFifthTick) {
    Open();
    ASSERT_TRUE(link.port().isOpen());
    // The request is read as soon as the port opens, without any timer tick, by waiting up to 2000
    // ms for at least 24 characters.
    EXPECT_EQ(peer.ReadUntil([](const std::string& s) { return s.size() >= 24; }, 2000),
              kIdentificationLine);
    // Drains the peer so the per-tick counts below start from zero.
    peer.Take();
    EXPECT_TRUE(link.linkReady());
    EXPECT_EQ(main().StatusPanelText(2), "Porta: COM200");
    EXPECT_FALSE(find("MenuSerialAbrir")->isEnabled());
    EXPECT_TRUE(find("MenuSerialFechar")->isEnabled());
    EXPECT_FALSE(menuNumPorta()->isEnabled());
    EXPECT_TRUE(find("Debug1")->isEnabled());
    EXPECT_FALSE(find("Atualizaodefirmware1")->isVisible());

    std::vector<std::size_t> requests;
    // Each tick drains what the peer received within 30 ms, so every count belongs to that tick
    // alone.
    for (int tick = 1; tick <= 10; ++tick) {
        main().TimerPollingTimer();
        requests.push_back(CountOf(peer.ReadFor(30), kIdentificationLine));
        peer.Take();
    }
    EXPECT_EQ(requests, (std::vector<std::size_t>{0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    // This exact date string can only match if the time the window reads is fixed during the test.
    EXPECT_EQ(main().StatusPanelText(0), "Quinta 14 de Janeiro de 2021  -  08:25:36");
}

TEST_F(MainWindowTest, IdentificationRepliesFillPanelOne) {
    struct Case {
        std::uint8_t model;
        std::uint32_t serial;
        const char* panel;
        bool connected;
    };
    // The second case sets only the top bit of the serial. It is shown as -2147483648, so the
    // serial is printed as a signed 32-bit number. Only the first model byte marks the device as
    // connected.
    const Case cases[] = {
        {0x3D, 123456, "Modelo: TRAVO-MICRO  -  Versão: V1.02 - (oficial)  -  Serial: 123456",
         true},
        {0x3D, 0x80000000u,
         "Modelo: TRAVO-MICRO  -  Versão: V1.02 - (oficial)  -  Serial: -2147483648", true},
        {0x05, 7, "Modelo: TRAVO-FROTA  -  Versão: V1.02 - (oficial)  -  Serial: 7", false},
    };
    Open();
    for (const Case& c : cases) {
        // The version byte 0x12 is the one these cases expect to see shown as V1.02.
        Reply(0x03, IdentificationPayload(c.model, 0x12, c.serial));
        // Waits for panel 1 to change before the next reply is sent, so each case is checked
        // against its own reply.
        ASSERT_TRUE(WaitFor([&] {
            return main().StatusPanelText(1) == QString::fromUtf8(c.panel);
        })) << c.panel
            << " got " << main().StatusPanelText(1).toStdString();
        EXPECT_EQ(link.IsDeviceConnected(), c.connected);
    }
}

TEST_F(MainWindowTest, FiveSilentTicksForgetTheTracker) {
    OpenAndIdentify();
    EXPECT_TRUE(link.IsDeviceConnected());
    // Four silent ticks must keep the identification shown; the fifth clears it and resets the
    // model to 0.
    for (int tick = 1; tick <= 4; ++tick) {
        main().TimerPollingTimer();
    }
    EXPECT_FALSE(main().StatusPanelText(1).isEmpty());
    main().TimerPollingTimer();
    EXPECT_TRUE(main().StatusPanelText(1).isEmpty());
    EXPECT_FALSE(link.IsDeviceConnected());
    EXPECT_EQ(link.connection().deviceModel, 0);
}

TEST_F(MainWindowTest, RepliesInPiecesAndWithNoiseStillIdentify) {
    Open();
    const Bytes frame = TrackerFrame(0x03, IdentificationPayload(0x3D, 0x12, 99));
    // The explicit length of 8 keeps the leading NUL byte; built from a plain C string, the text
    // would end at that NUL.
    const std::string reply =
        std::string("\x00\xFF noise", 8) + std::string(frame.begin(), frame.end());
    // Writing one byte at a time and running the event loop after each forces the reader to
    // rebuild the frame from pieces and to skip the noise before it.
    for (char byte : reply) {
        peer.Write(std::string_view(&byte, 1));
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(WaitFor([&] { return link.IsDeviceConnected(); }));
    peer.Take();
}

TEST_F(MainWindowTest, NoPortSelected) {
    ports.clear();
    // With the port list emptied, the rescan leaves no port to choose, so the selection falls to
    // 0.
    main().MenuSerialFecharClick();  // rescans: the port is gone
    EXPECT_EQ(main().selectedPort(), 0u);
    Open();
    // Opening with no port chosen shows exactly one error box and opens nothing.
    EXPECT_EQ(prompts.Take(), (std::vector{ErrorBox("Número da porta serial inválido.")}));
    EXPECT_FALSE(link.port().isOpen());
}

TEST_F(MainWindowTest, PortHeldByAnotherProgram) {
    // Another program holds the device with an exclusive lock.
    const int other = ::open(peer.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    // A non-blocking exclusive lock on a second descriptor makes the window's own open attempt see
    // the device as busy.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    Open();
    EXPECT_FALSE(link.port().isOpen());
    const std::string busy = "Erro ao tentar abrir a porta.\nA porta " + peer.path() +
                             " está em uso por outro programa.";
    EXPECT_EQ(prompts.Take(), (std::vector{ErrorBox(busy.c_str())}));
    // After the failure the port menu is rebuilt, and COM200 stays ticked.
    EXPECT_EQ(PortItems(), (std::vector<QString>{"COM200*"}));  // rebuilt, choice kept
    EXPECT_TRUE(find("MenuSerialAbrir")->isEnabled());
    ::close(other);

    // Once the other descriptor is closed and the lock is gone, the same open succeeds.
    Open();
    EXPECT_TRUE(link.port().isOpen());
}

TEST_F(MainWindowTest, DeviceGoneSinceTheListWasTaken) {
    // A port whose device node does not exist; the rescan below makes the window take this list.
    ports = {{200, "/dev/travo-no-such-tty", "link:/dev/travo-no-such-tty", "", true}};
    main().MenuSerialFecharClick();
    Open();
    EXPECT_EQ(
        prompts.Take(),
        (std::vector{ErrorBox("Erro ao tentar abrir a porta.\nO dispositivo "
                              "/dev/travo-no-such-tty não existe mais (foi desconectado?).")}));
}

// A device node the user may not open: the second line names the group to join. As root,
// permissions do not apply, so the check runs in a child process that gives root up.
TEST_F(MainWindowTest, NoPermissionNamesTheGroupToJoin) {
    // Only the prefix is fixed, because the group name at the end depends on who owns the device
    // node.
    const std::string expected = "Erro ao tentar abrir a porta.\nSem permissão para usar " +
                                 peer.path() + ": o usuário precisa pertencer ao grupo ";
    if (::geteuid() != 0) {
        // Mode 0 removes every permission, so a non-root user's open is refused. The message must
        // end with the name of the effective group.
        ASSERT_EQ(::chmod(peer.path().c_str(), 0), 0);
        Open();
        const auto shown = prompts.Take();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].text.startsWith(QString::fromStdString(expected))) << shown[0];
        EXPECT_TRUE(shown[0].text.endsWith(QStringLiteral(", dono do dispositivo, e entrar "
                                                          "novamente na sessão (sudo usermod "
                                                          "-aG ") +
                                           QString::fromLocal8Bit(getgrgid(getegid())->gr_name) +
                                           QStringLiteral(" $USER).")))
            << shown[0];
        return;
    }
    // As root, the node is given to root's user and group with mode 0600, so only a process that
    // has dropped root is refused, and the message must name the group root.
    ASSERT_EQ(::chown(peer.path().c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(peer.path().c_str(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 1;
        // The group is changed before the user, because once the user id is no longer root the
        // process may not change its group id. If either call fails, the status stays 1.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            Open();
            const auto shown = prompts.Take();
            // Status 0 means exactly one matching box was shown; 2 means the text differed.
            status = shown.size() == 1 &&
                             shown[0].text.startsWith(QString::fromStdString(expected)) &&
                             shown[0].text.contains(QStringLiteral("-aG root $USER"))
                         ? 0
                         : 2;
        }
        ::_exit(status);
    }
    int status = -1;
    // The parent passes only if the child exited normally with status 0.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(MainWindowTest, OtherEndClosingGivesOneReadErrorAndNoSpin) {
    OpenAndIdentify();
    // Closing the other end of the pty makes the next read fail, which closes the port and
    // restores the closed-port menus.
    peer.HangUp();
    ASSERT_TRUE(WaitFor([&] { return !prompts.shown.empty(); }));
    EXPECT_FALSE(link.port().isOpen());
    EXPECT_FALSE(link.linkReady());
    EXPECT_TRUE(find("MenuSerialAbrir")->isEnabled());
    EXPECT_FALSE(find("MenuSerialFechar")->isEnabled());
    EXPECT_FALSE(find("Debug1")->isEnabled());
    EXPECT_TRUE(main().StatusPanelText(1).isEmpty());
    EXPECT_TRUE(main().StatusPanelText(2).isEmpty());

    // Over one second of waiting, less than 0.3 s of CPU time may be used, so a dead descriptor
    // must not keep waking the event loop.
    const double before = ProcessCpuSeconds();
    WaitFor([] { return false; }, 1000);
    EXPECT_LT(ProcessCpuSeconds() - before, 0.3);
    // Exactly one read error box is expected, despite the second of waiting.
    EXPECT_EQ(prompts.Take(), (std::vector{ErrorBox("Erro ao tentar ler da porta.")}));
}

// An adapter pulled out takes its device node with it: the read error gets a second line that
// names the port and the device. The node here is a link to the pty, removed before the hang-up
// (a pty's own node is never taken for an adapter).
TEST_F(MainWindowTest, APulledOutAdapterIsNamedOnASecondLine) {
    const std::filesystem::path node = runtime.path() / "ttyUSB7";
    // A symbolic link stands for the adapter's node, so it can be removed while the pty itself
    // stays.
    std::filesystem::create_symlink(peer.path(), node);
    ports = {{77, node.string(), "usb:test", "FT232R USB UART", false}};
    // The rebuilt menu shows the description after the node path, joined by a dash.
    main().RebuildPortMenu();
    find("COM77")->trigger();
    EXPECT_EQ(find("COM77")->text(),
              QString::fromStdString("COM77\t" + node.string() + " — FT232R USB UART"));
    OpenAndIdentify();
    // The link is removed before the hang-up, so the failed read finds the node missing and adds
    // the second line.
    std::filesystem::remove(node);
    peer.HangUp();
    ASSERT_TRUE(WaitFor([&] { return !prompts.shown.empty(); }));
    // The extra wait gives any second box time to appear; Take must still return just one.
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(prompts.Take(),
              (std::vector{ErrorBox(("Erro ao tentar ler da porta.\nO adaptador da COM77 (" +
                                     node.string() + ") foi desconectado.")
                                        .c_str())}));
    EXPECT_FALSE(link.port().isOpen());
}

TEST_F(MainWindowTest, FecharClosesAndRescans) {
    OpenAndIdentify();
    main().MenuSerialFecharClick();
    EXPECT_FALSE(link.port().isOpen());
    EXPECT_FALSE(link.linkReady());
    EXPECT_TRUE(main().StatusPanelText(1).isEmpty());
    // The model is kept until the reply watch runs out.
    EXPECT_TRUE(link.IsDeviceConnected());
    EXPECT_TRUE(menuNumPorta()->isEnabled());
    // Nothing is sent while closed.
    for (int tick = 1; tick <= 6; ++tick) {
        main().TimerPollingTimer();
    }
    EXPECT_FALSE(link.IsDeviceConnected());
    // The send call reports true even though the port is closed.
    EXPECT_TRUE(link.SendFrame(0x84));
}

TEST_F(MainWindowTest, RescansKeepTheChosenNumber) {
    PtyPeer second;
    ASSERT_TRUE(second.ok());
    // A lower number appears: the chosen device stays chosen.
    ports = {{7, second.path(), "usb:0403:6001:X:0", "", false},
             {200, peer.path(), "link:" + peer.path(), "", true}};
    main().MenuSerialFecharClick();
    EXPECT_EQ(PortItems(), (std::vector<QString>{"COM7", "COM200*"}));
    EXPECT_EQ(main().selectedPort(), 200u);

    // The technician picks COM7; three-digit numbers up to 255 are listed.
    find("COM7")->trigger();
    EXPECT_EQ(main().selectedPort(), 7u);
    // Number 255 is added to show that three-digit numbers are listed.
    ports.push_back({255, "/dev/null", "link:/dev/null", "", true});
    main().MenuSerialFecharClick();
    EXPECT_EQ(PortItems(), (std::vector<QString>{"COM7*", "COM200", "COM255"}));

    // The chosen port goes away: nothing is chosen, even though other ports remain.
    ports.erase(ports.begin());
    main().MenuSerialFecharClick();
    EXPECT_EQ(PortItems(), (std::vector<QString>{"COM200", "COM255"}));
    EXPECT_EQ(main().selectedPort(), 0u);

    // It comes back under its number, on another device even (a restarted virtual port): the
    // menu, about to be shown, lists it again, ticked.
    ports.insert(ports.begin(), {7, "/dev/null", "usb:0403:6001:Y:0", "", false});
    // Showing the menu triggers a rescan. The remembered number 7 is ticked again, even though its
    // device path and identity have changed.
    emit find<QMenu>("MenuNumPorta")->aboutToShow();
    EXPECT_EQ(PortItems(), (std::vector<QString>{"COM7*", "COM200", "COM255"}));
    EXPECT_EQ(main().selectedPort(), 7u);
}

TEST_F(MainWindowTest, WriteFailureClosesThePort) {
    Open();
    ASSERT_TRUE(link.port().isOpen());
    // Without the event loop nothing drains the transmit buffer: 535-character lines soon
    // overflow its 4096 bytes.
    std::vector<std::uint8_t> payload(256, 0x55);
    bool ok = true;
    // Nine frames of 535 characters each come to 4815, more than the 4096-byte buffer. The loop
    // stops at the first send that fails.
    for (int k = 0; k < 9 && ok; ++k) {
        ok = link.SendFrame(0x8E, std::span(payload.data(), 256));
    }
    EXPECT_FALSE(ok);
    // A failed write closes the port and shows the error box once.
    EXPECT_FALSE(link.port().isOpen());
    EXPECT_TRUE(find("MenuSerialAbrir")->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !prompts.shown.empty(); }));
    EXPECT_EQ(prompts.Take(), (std::vector{ErrorBox("Erro ao tentar escrever na porta.")}));
}

TEST_F(MainWindowTest, FailingReplyHandlerClosesThePort) {
    // A status handler that always throws, to show that a failure inside reply handling is
    // reported as a read error and closes the port.
    struct Thrower : StatusReplyHandler {
        void OnStatusReply(const std::uint8_t*, std::uint16_t) override {
            throw std::runtime_error("handler failed");
        }
    } thrower;
    link.dispatcher().SetStatusHandler(&thrower);
    Open();
    // Sends a status reply of 160 zero bytes, which reaches the throwing handler.
    Reply(0x02, Bytes(160, 0));
    ASSERT_TRUE(WaitFor([&] { return !prompts.shown.empty(); }));
    EXPECT_EQ(prompts.Take(), (std::vector{ErrorBox("Erro ao tentar ler da porta.")}));
    EXPECT_FALSE(link.port().isOpen());
    EXPECT_TRUE(find("MenuSerialAbrir")->isEnabled());
    // Unhooks the handler before it goes out of scope with this test.
    link.dispatcher().SetStatusHandler(nullptr);
}

TEST_F(MainWindowTest, SairClosesThePortFirst) {
    OpenAndIdentify();
    // Quitting closes the port and stops the polling timer before the window is hidden.
    main().Sair1Click();
    EXPECT_FALSE(link.port().isOpen());
    EXPECT_FALSE(main().pollingTimer()->isActive());
    EXPECT_FALSE(main().isVisible());
}

TEST_F(MainWindowTest, PayloadTooLongIsRefusedWithoutAMessage) {
    Open();
    // Drains the identification request sent on open, so the final empty read proves nothing
    // further was written.
    peer.ReadFor(50);
    peer.Take();
    std::vector<std::uint8_t> payload(257, 1);
    // A 257-byte payload is refused before anything is sent: the port stays open and no message
    // box appears.
    EXPECT_FALSE(link.SendFrame(0x8E, std::span(payload.data(), 257)));
    EXPECT_TRUE(link.port().isOpen());
    EXPECT_EQ(peer.ReadFor(50), "");
}

// The framework's own buttons and dialogs speak Portuguese, like the rest of the tool.
TEST(FrameworkTexts, QuestionBoxButtonsArePortuguese) {
    ASSERT_TRUE(InstallFrameworkTranslations());
    QMessageBox box(QMessageBox::Question, QStringLiteral("Configuração"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No);
    // The ampersand marks the keyboard mnemonic and is removed before the button text is compared.
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), "Sim");
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')), "Não");
}

TEST(FrameworkTexts, FileDialogsStartInTheDocumentsFolder) {
    QtPrompts prompts;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Dialogs start in the Documents folder when it exists as a directory, and otherwise in the
    // home folder.
    EXPECT_EQ(prompts.startDirectory(),
              QFileInfo(documents).isDir() ? documents : QDir::homePath());
}

// A file typed into a dialog under /proc must not make the next dialog start there: listing it
// reads /proc/kmsg, which never answers.
TEST(FrameworkTexts, FileDialogsNeverStartInTheKernelsTrees) {
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    QtPrompts prompts;
    const QString first = prompts.startDirectory();
    // Files under /proc, /sys or /dev/shm, including fd links under /proc/self, never change the
    // start folder.
    for (const char* chosen :
         {"/proc/relatorio.pdf", "/sys/x.bin", "/dev/shm/x.pdf", "/proc/self/fd/x.json"}) {
        prompts.Remember(QString::fromLatin1(chosen));
        EXPECT_EQ(prompts.startDirectory(), first) << chosen;
    }
    // A file in a normal folder makes that folder the next start directory.
    prompts.Remember(folder + QStringLiteral("/r.pdf"));
    EXPECT_EQ(prompts.startDirectory(), folder);
    prompts.Remember(QStringLiteral("/proc/r.pdf"));
    EXPECT_EQ(prompts.startDirectory(), folder);  // the last good folder stays
    // A symbolic link into /proc is seen through.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc"), folder + QStringLiteral("/p")));
    EXPECT_FALSE(QtPrompts::IsStartableDirectory(folder + QStringLiteral("/p")));
    EXPECT_FALSE(QtPrompts::IsStartableDirectory(folder + QStringLiteral("/nao-existe")));
}

}  // namespace
}  // namespace travo::test
