/*
 * Builds the fixed-size window and moves text between its controls and the live settings. The
 * constructor fills two tables that pair a control with a LiveSettings member; bindSettings uses
 * them to carry edits into the settings, showSettings to carry the settings back, so bindSettings
 * has to come first. The StatusObserver methods turn Windows-1252 text into label and list
 * contents. An error box waits in its own event loop, and a close goes through closeEvent, where
 * the close handler can refuse it.
 */
#include "shell/window/main_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include "shell/error_text.h"
#include "shell/qstring_cp1252.h"
#include "shell/version.h"

namespace dedar::shell {
namespace {

// The fixed coordinates below are laid out for this size: the right-hand groups end at 196 + 255 =
// 451, 8 pixels short of the edge, and the status bar takes the last 20 rows from y = 383.
constexpr int kWidth = 459;
constexpr int kHeight = 403;

// Literals here are Windows-1252, with umlauts as hex escapes. Such an escape swallows every hex
// digit after it, so one followed by a digit or a letter from a to f needs the literal split
// there.
QString text(const char* cp1252) { return fromCp1252(cp1252); }

template <typename Widget>
Widget* place(QWidget* parent, const char* name, QRect geometry) {
    auto* widget = new Widget(parent);  // owned by its parent widget
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

// A label, edit box or check box with its first text.
template <typename Widget>
Widget* withText(QWidget* parent, const char* name, const char* cp1252, QRect geometry) {
    auto* widget = place<Widget>(parent, name, geometry);
    widget->setText(text(cp1252));
    return widget;
}

// QWidget itself has no setText, so the helper is a template, and these names fix its widget type.
constexpr auto label = withText<QLabel>;
constexpr auto edit = withText<QLineEdit>;
constexpr auto check = withText<QCheckBox>;

QLineEdit* labelledEdit(QWidget* parent, const char* name, const char* caption, const char* initial, int y,
                        int editX, int editWidth) {
    auto* e = edit(parent, name, initial, QRect(editX, y, editWidth, 21));
    // The label starts at x = 10 and ends 4 pixels before the edit box: with editX = 60 it is 46
    // wide and ends at 56. It sits 2 pixels lower to line up with the text in the box.
    auto* l = label(parent, (std::string(name) + "Label").c_str(), caption, QRect(10, y + 2, editX - 14, 17));
    l->setBuddy(e);
    return e;
}

QGroupBox* group(QWidget* parent, const char* name, const char* caption, QRect geometry) {
    auto* g = place<QGroupBox>(parent, name, geometry);
    g->setTitle(text(caption));
    return g;
}

QIcon trayImage() {
    QPixmap pixmap(32, 32);
    // A new pixmap has undefined contents, so it is cleared before the rounded square is drawn;
    // otherwise the corners would show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xC0, 0x10, 0x10));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(22);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Z"));
    return QIcon(pixmap);
}

}  // namespace

MainWindow::MainWindow() {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(text("KIV ZERU Dedar"));
    // CustomizeWindowHint drops the default title bar buttons, so just the hints listed here
    // apply: title, system menu and close, without minimise or maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kWidth, kHeight);
    QFont small = font();  // the layout is drawn for a small dialog font
    small.setPointSize(8);
    setFont(small);

    auto* band = place<QWidget>(this, "band", QRect(0, 0, kWidth, 56));
    // Without this the band would let the window's background through and the white palette colour
    // would not be painted.
    band->setAutoFillBackground(true);
    QPalette white = band->palette();
    white.setColor(QPalette::Window, Qt::white);
    band->setPalette(white);
    auto* title = label(band, "titleLabel", "ZERU Dedar", QRect(12, 6, 300, 24));
    QFont bold = title->font();
    bold.setBold(true);
    // Scales from the inherited 8 points to 11.2. This relies on a font sized in points, since one
    // sized in pixels reports -1 here.
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    title->setFont(bold);
    label(band, "subtitleLabel", "Modul f\xfcr Internetdarstellung von KIV4", QRect(12, 32, 430, 18));
    auto* line = place<QFrame>(this, "bandLine", QRect(0, 56, kWidth, 2));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* server = group(this, "kivServerGroup", "KIV Server", QRect(8, 64, 180, 132));
    // The first texts of the edit boxes stand only until showSettings replaces them. They are set
    // before bindSettings connects the controls, so they never reach the settings.
    auto* srvhost = labelledEdit(server, "srvhost", "Host", "localhost", 22, 60, 110);
    auto* srvport = labelledEdit(server, "srvport", "Port", "2200", 48, 60, 60);
    connectButton_ = place<QPushButton>(server, "connect_button", QRect(10, 76, 160, 25));
    connectButton_->setText(text("&Verbinden"));
    statusPanel_ = label(server, "statuspanel", "Disconnected", QRect(10, 106, 160, 19));
    statusPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusPanel_->setAlignment(Qt::AlignCenter);

    auto* settings = group(this, "settingsGroup", "Einstellungen", QRect(196, 64, 255, 132));
    auto* offeneeins = check(settings, "offeneeins", "Offene Eins\xe4tze darstellen", QRect(6, 20, 247, 19));
    auto* e24 = check(settings, "e24", "Eins\xe4tze letzte 24h", QRect(6, 41, 247, 19));
    auto* tableau =
        check(settings, "tableau", "Fahrzeugtableaus und Alarme darstellen", QRect(6, 62, 247, 19));
    auto* httpserver = check(settings, "httpserver", "Als HTTP Server, Port: ", QRect(6, 83, 164, 19));
    auto* port = edit(settings, "port", "", QRect(172, 82, 60, 21));
    auto* ftpupload = check(settings, "ftpupload", "Upload auf FTP", QRect(6, 104, 247, 19));

    auto* ftpSettings = group(this, "ftpSettingsGroup", "Einstellungen FTP Server", QRect(8, 200, 180, 146));
    auto* host = labelledEdit(ftpSettings, "host", "Adresse", "", 20, 78, 92);
    auto* user = labelledEdit(ftpSettings, "user", "Benutzer", "", 45, 78, 92);
    auto* passwort = labelledEdit(ftpSettings, "passwort", "Passwort", "", 70, 78, 92);
    passwort->setEchoMode(QLineEdit::Password);
    passwort->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*", not the style's dot
    auto* dir = labelledEdit(ftpSettings, "dir", "Verzeichnis", "", 95, 78, 92);
    auto* uploadtime = labelledEdit(ftpSettings, "uploadtime", "Upload alle", "20", 120, 78, 40);
    label(ftpSettings, "uploadtimeUnitLabel", "Sekunden", QRect(122, 122, 58, 17));

    auto* ftpServer = group(this, "ftpServerGroup", "FTP Server", QRect(196, 200, 255, 94));
    liste_ = place<QListWidget>(ftpServer, "liste", QRect(10, 18, 235, 50));
    liste_->setSelectionMode(QAbstractItemView::NoSelection);
    ftpLabel_ = label(ftpServer, "ftplabel", "Disconnected", QRect(10, 71, 235, 17));

    auto* httpServer = group(this, "httpServerGroup", "HTTP-Server", QRect(196, 298, 255, 48));
    httpLabel_ = label(httpServer, "httplabel", "Inaktiv", QRect(10, 22, 235, 17));

    auto* hide = place<QPushButton>(this, "Button3", QRect(236, 352, 104, 25));
    hide->setText(text("&Verstecken"));
    QFont boldButton = hide->font();
    boldButton.setBold(true);
    hide->setFont(boldButton);
    auto* quit = place<QPushButton>(this, "Button2", QRect(347, 352, 104, 25));
    quit->setText(text("&Beenden"));

    // A plain QWidget has no status bar of its own, so this one is placed by hand like the other
    // controls.
    auto* statusBar = place<QStatusBar>(this, "StatusBar1", QRect(0, kHeight - 20, kWidth, 20));
    statusBar->setSizeGripEnabled(false);
    auto* panel0 = new QLabel(statusBar);  // owned by the status bar
    panel0->setObjectName(QStringLiteral("StatusBar1Panel0"));
    panel0->setFixedWidth(300);
    statusBar->addWidget(panel0);
    linkPanel_ = panel0;
    auto* panel1 =
        new QLabel(text((std::string("Version ") + kVersion).c_str()), statusBar);  // owned by the status bar
    panel1->setObjectName(QStringLiteral("StatusBar1Panel1"));
    panel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The stretch of 1 gives this panel the width left over by the first one, which is fixed at
    // 300.
    statusBar->addWidget(panel1, 1);

    // A setting is edited and shown only through its row in one of these two tables; a control
    // without a row is neither read nor filled. Ports and the upload interval are kept as text
    // too, just as typed.
    textControls_ = {{port, &LiveSettings::port},
                     {host, &LiveSettings::host},
                     {user, &LiveSettings::user},
                     {passwort, &LiveSettings::passwort},
                     {uploadtime, &LiveSettings::uploadtime},
                     {dir, &LiveSettings::dir},
                     {srvhost, &LiveSettings::srvhost},
                     {srvport, &LiveSettings::srvport}};
    switchControls_ = {{offeneeins, &LiveSettings::offeneeins},
                       {e24, &LiveSettings::e24},
                       {tableau, &LiveSettings::tableau},
                       {httpserver, &LiveSettings::httpserver},
                       {ftpupload, &LiveSettings::ftpupload}};

    connect(connectButton_, &QPushButton::clicked, this, &MainWindow::connectClicked);
    connect(hide, &QPushButton::clicked, this, &MainWindow::Button3Click);
    // Goes through closeEvent like the title bar's close button, so the close handler is asked
    // here as well.
    connect(quit, &QPushButton::clicked, this, &QWidget::close);

    trayIcon_.setIcon(trayImage());
    connect(&trayIcon_, &QSystemTrayIcon::activated, this, &MainWindow::trayActivated);
    trayIcon_.show();

    // Centres within the area the task bar leaves free. On a free area of 1920 x 1080 the centres
    // are (959, 539) and (229, 201), which puts the window at (730, 338).
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

// Keeps a pointer, not a copy, so the settings must live as long as edits can arrive. The handlers
// capture the member pointer by value, because the table row is only a loop reference, and they
// look up settings_ at the time of the edit.
void MainWindow::bindSettings(LiveSettings& settings) {
    settings_ = &settings;
    for (const auto& control : textControls_) {
        connect(
            control.edit, &QLineEdit::textChanged, this,
            [this, member = control.member](const QString& value) { settings_->*member = toCp1252(value); });
    }
    for (const auto& control : switchControls_) {
        connect(control.box, &QCheckBox::toggled, this,
                [this, member = control.member](bool checked) { settings_->*member = checked; });
    }
}

void MainWindow::showSettings() {
    // Changing a control's text fires textChanged, so the shown value is written back at once.
    // Each handler writes only its own member, so settings still to be shown are not overwritten
    // by the old contents of later controls.
    for (const auto& control : textControls_) control.edit->setText(fromCp1252(settings_->*control.member));
    for (const auto& control : switchControls_) control.box->setChecked(settings_->*control.member);
}

// The parameter hides the helper text() in this and the next two methods, hence the direct call of
// fromCp1252.
void MainWindow::statusPanelChanged(const std::string& text) { statusPanel_->setText(fromCp1252(text)); }

void MainWindow::httpLabelChanged(const std::string& text) { httpLabel_->setText(fromCp1252(text)); }

void MainWindow::ftpLabelChanged(const std::string& text) { ftpLabel_->setText(fromCp1252(text)); }

void MainWindow::queueChanged(const std::vector<std::string>& entries) {
    // The list is rebuilt from the whole queue each time; an empty queue leaves it empty.
    liste_->clear();
    for (const auto& entry : entries) liste_->addItem(fromCp1252(entry));
}

void MainWindow::connectButtonEnabled(bool enabled) { connectButton_->setEnabled(enabled); }

void MainWindow::linkReported(const std::string& report) {
    linkPanel_->setText(fromCp1252(report));
    // Kept apart from the panel's text, because a later page failure has to rebuild the tooltip
    // with the report in it.
    linkReport_ = report;
    showStatusToolTip();
}

void MainWindow::pageFailureShown(const std::string& text) {
    pageFailure_ = text;
    showStatusToolTip();
}

void MainWindow::showStatusToolTip() {
    // With report "A" and failure "B" the tooltip reads "A" and, on a second line, "Seitenfehler:
    // B". An empty failure takes that second line away again.
    linkPanel_->setToolTip(
        fromCp1252(pageFailure_.empty() ? linkReport_ : linkReport_ + "\nSeitenfehler: " + pageFailure_));
}

void MainWindow::errorRaised(std::string_view /*about*/, const std::string& message) {
    QMessageBox box(QMessageBox::Critical, text(kApplicationTitle), fromCp1252(errorBoxText(message)),
                    QMessageBox::Ok, this);
    if (nextAnswer_) {
        // The zero timer fires only once exec below runs the box's loop. The answer is copied into
        // the call, since nextAnswer_ is cleared before then, and the box as context cancels the
        // call if it goes first.
        QTimer::singleShot(0, &box, [&box, answer = *nextAnswer_] {
            if (QAbstractButton* button = box.button(answer)) {
                button->click();
            } else {
                // The box has only an OK button, so for another answer there is nothing to click
                // and the box is ended with that value as its result.
                box.done(answer);
            }
        });
        // Cleared before exec, so that a second error box opened while this one waits does not
        // take the same answer.
        nextAnswer_.reset();
    }
    // Sent before exec, which returns only after the answer. The box lives on the stack, so
    // receivers must not keep the pointer beyond this call.
    emit errorBoxOpened(&box);
    box.exec();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Without a handler the close is accepted. The handler may itself raise an error box, which is
    // answered before this line goes on; after a refusal the window and tray icon stay as they
    // were.
    if (closeHandler_ && !closeHandler_()) {
        event->ignore();
        return;
    }
    event->accept();
    trayIcon_.hide();
    // Sent last, when the close can no longer be refused, because the receiver ends the event loop
    // on it.
    emit closed();
}

void MainWindow::Button3Click() {
    // Without a tray nothing could bring a hidden window back; the task bar still can.
    if (trayAvailable_()) {
        hide();
    } else {
        showMinimized();
    }
}

void MainWindow::trayActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::DoubleClick) return;
    // Brings the window back from both hidden and minimised; raising and activating it are
    // separate steps, since a window already visible may lie behind others.
    showNormal();
    raise();
    activateWindow();
}

}  // namespace dedar::shell
