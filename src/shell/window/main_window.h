#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/live_settings.h"
#include "base/status_observer.h"
#include "shell/version.h"

namespace dedar::shell {

// The main window "KIV ZERU Dedar": settings editor and status display, with the tray icon that brings
// it back when hidden. Its settings controls edit the live settings in place.
class MainWindow : public QWidget, public StatusObserver {
    Q_OBJECT
public:
    MainWindow();

    // From now on every edit of a settings control is written into settings (as Windows-1252).
    void bindSettings(LiveSettings& settings);
    // Sets every settings control from the bound settings.
    void showSettings();
    // Asked when the window is to close; false keeps it open.
    void setCloseHandler(std::function<bool()> handler) { closeHandler_ = std::move(handler); }

    QSystemTrayIcon& trayIcon() { return trayIcon_; }

    // For tests: whether the desktop shows tray icons, in place of asking it.
    void presetTrayAvailable(bool available) {
        trayAvailable_ = [available] { return available; };
    }
    // For tests: the next error box answers itself with this button instead of waiting for the user.
    void presetNextAnswer(QMessageBox::StandardButton answer) { nextAnswer_ = answer; }

    // StatusObserver
    void statusPanelChanged(const std::string& text) override;
    void httpLabelChanged(const std::string& text) override;
    void ftpLabelChanged(const std::string& text) override;
    void queueChanged(const std::vector<std::string>& entries) override;
    void connectButtonEnabled(bool enabled) override;
    // The error box: modal, caption kApplicationTitle, error icon, OK.
    void errorRaised(std::string_view about, const std::string& message) override;
    // Shown in the status bar's first panel, the full text as its tooltip.
    void linkReported(const std::string& text) override;
    // Below the link's report in the status bar's tooltip.
    void pageFailureShown(const std::string& text) override;

signals:
    void connectClicked();
    // The close was accepted.
    void closed();
    // An error box is about to wait for its answer.
    void errorBoxOpened(QMessageBox* box);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct TextControl {
        QLineEdit* edit;
        std::string LiveSettings::*member;
    };
    struct SwitchControl {
        QCheckBox* box;
        bool LiveSettings::*member;
    };

    void showStatusToolTip();
    // "&Verstecken": hides the window to the tray, or minimises it where there is no tray.
    void Button3Click();
    void trayActivated(QSystemTrayIcon::ActivationReason reason);

    std::vector<TextControl> textControls_;
    std::vector<SwitchControl> switchControls_;
    LiveSettings* settings_ = nullptr;
    QPushButton* connectButton_ = nullptr;
    QLabel* statusPanel_ = nullptr;
    QLabel* linkPanel_ = nullptr;
    std::string linkReport_;
    std::string pageFailure_;
    QLabel* httpLabel_ = nullptr;
    QLabel* ftpLabel_ = nullptr;
    QListWidget* liste_ = nullptr;
    QSystemTrayIcon trayIcon_;
    std::function<bool()> closeHandler_;
    std::optional<QMessageBox::StandardButton> nextAnswer_;
    std::function<bool()> trayAvailable_ = &QSystemTrayIcon::isSystemTrayAvailable;
};

}  // namespace dedar::shell
