/*
 * Starts the program with its window: main hands programMain a WindowMode object, which supplies
 * the QApplication and then runs the whole session. run makes the window before the Tmain, because
 * Tmain reports to it by reference and has to be gone first. Settings and close handler are bound
 * before start-up, and the controls are filled once start-up has ended.
 */
#include <QApplication>
#include <QCoreApplication>
#include <QScopeGuard>

#include <filesystem>
#include <memory>

#include "shell/close_signals.h"
#include "shell/locale_format.h"
#include "shell/program_main.h"
#include "shell/tmain.h"
#include "shell/window/main_window.h"

namespace {

using dedar::shell::CloseSignals;
using dedar::shell::MainWindow;
using dedar::shell::Tmain;

class Window : public dedar::shell::WindowMode {
public:
    std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv) override {
        return std::make_unique<QApplication>(argc, argv);
    }

    int run(QCoreApplication& app, CloseSignals& closeSignals, const std::filesystem::path& folder) override {
        QApplication::setQuitOnLastWindowClosed(
            false);  // the window hides to the tray, and error boxes open alone
        MainWindow window;
        // exit rather than quit: a close while start-up's error box waits must end that box's loop too
        bool closed = false;
        QObject::connect(&window, &MainWindow::closed, &app, [&closed] {
            closed = true;
            QCoreApplication::exit(0);
        });
        closeSignals.setCloseHandler([&window] { window.close(); });
        const auto noMoreHandler = qScopeGuard([&closeSignals] { closeSignals.setCloseHandler({}); });
        Tmain tmain(folder, dedar::shell::systemFormatSettings(), window, [&window](Tmain& starting) {
            window.bindSettings(starting.settings());
            window.setCloseHandler([&starting] { return starting.FormClose(); });
        });
        QObject::connect(&window, &MainWindow::connectClicked, &tmain, &Tmain::connect_buttonClick);
        // A close accepted during start-up has ended only the error box's loop; exec would begin a
        // new one that the spent exit no longer stops.
        if (closed) return 0;
        closeSignals.setReloadHandler([&tmain, &window] {
            tmain.reloadSettings();
            window.showSettings();
        });
        // Made after tmain, so the reload handler is dropped before the tmain and window it refers
        // to are destroyed.
        const auto noReload = qScopeGuard([&closeSignals] { closeSignals.setReloadHandler({}); });
        window.showSettings();
        window.show();
        return app.exec();
    }
};

}  // namespace

int main(int argc, char** argv) {
    Window window;
    return dedar::shell::programMain(argc, argv, &window);
}
