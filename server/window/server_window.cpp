#include "server/window/server_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include "common/settings/settings_keys.h"
#include "server/window/objects_panel.h"
#include "widgets/menu_bar.h"
#include "widgets/message_box.h"
#include "widgets/status_panel.h"
#include "widgets/system_text.h"

namespace brindlecor::server {

namespace keys = brindlecor::settings;

namespace {

// The size the window starts with; the boxes take the room of a wider window.
constexpr QSize kDesignedSize(420, 168);

}  // namespace

ServerWindow::ServerWindow(ServeOptions options, QWidget* parent)
    : DesignedWindow(keys::kServerApplication, {QStringLiteral("kvb")}, parent), ActionMenuView(this) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("BrindlecorPC"));
    buildMenus();
    buildControls();
    session_ =
        std::make_unique<ServerWindowSession>(static_cast<ServerView&>(*this), settings_, std::move(options),
                                              ServerWindowSession::Platform{filePath(QDir::homePath())});
    // Messages of the serial line that no box is designed for (a port that went away) go where the
    // program's other diagnostics go.
    session_->device().serial().setReporter(
        [](const std::string& text) { std::fprintf(stderr, "brindlecorpc: %s\n", text.c_str()); });
}

ServerWindow::~ServerWindow() {
    delete objectsPanel_;
}

void ServerWindow::buildMenus() {
    buildMenuBar(
        *this, menuTree(), fromSystemText,
        [](const MenuRef& ref) { return fromSystemText(server::objectName(ref)); }, actions_,
        [this](const MenuRef& ref) { session_->trigger(ref); },
        [this](const MenuLine& line, QMenu* menu) {
            // The Comm menu looks at the ports each time it opens.
            if (line.ref.item == Item::mnuCOMMs)
                connect(menu, &QMenu::aboutToShow, this, [this, ref = line.ref] { session_->trigger(ref); });
        });
    // Shortcuts beside the designed access keys; the captions stay as they are.
    menuAction({Item::mnuOpen})->setShortcut(QKeySequence::Open);
    menuAction({Item::mnuReload})->setShortcut(QKeySequence(Qt::Key_F5));
    menuAction({Item::mnuExit})->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The objects panel's command comes after every designed one.
    QAction* objects = menuBar()->addAction(QStringLiteral("&Objects"));
    objects->setObjectName(QStringLiteral("mnuObjects"));
    objects->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    actions_[objects->objectName()] = objects;
    connect(objects, &QAction::triggered, this, &ServerWindow::showObjectsPanel);
}

void ServerWindow::showObjectsPanel() {
    if (!objectsPanel_) objectsPanel_ = new ObjectsPanel(session_->device().bench(), this);
    objectsPanel_->setWindowState(objectsPanel_->windowState() & ~Qt::WindowMinimized);
    objectsPanel_->show();
    objectsPanel_->raise();
    objectsPanel_->activateWindow();
}

void ServerWindow::buildControls() {
    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(10);
    const char* captions[] = {"My Address:", "Last Visitor:", "Access Count:"};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(fromSystemText(captions[i]), central);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        auto* box = new QLineEdit(central);
        box->setObjectName(QStringLiteral("Text%1").arg(i + 1));
        box->setReadOnly(true);
        // The boxes take the height a taller window gives, as they take its width.
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The box is named by its label for screen readers.
        label->setBuddy(box);
        grid->addWidget(label, i, 0);
        grid->addWidget(box, i, 1);
        boxes_[static_cast<size_t>(i)] = box;
    }
    grid->setColumnStretch(1, 1);
    setCentralWidget(central);

    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("SB"));
    bar->setSizeGripEnabled(false);
    // A long path shows its file name at the end; the tool tip has it whole.
    panel_ = new StatusPanel(StatusPanel::Fit::Path, {}, bar);
    panel_->setObjectName(QStringLiteral("SBPanel1"));
    bar->addWidget(panel_, 1);
    listenProblem_ = new QLabel(bar);
    listenProblem_->setObjectName(QStringLiteral("ListenProblem"));
    listenProblem_->setTextFormat(Qt::PlainText);
    listenProblem_->hide();
    bar->addPermanentWidget(listenProblem_);
}

void ServerWindow::startup() {
    placeAtStartup(kDesignedSize);
    session_->startup();
}

void ServerWindow::openFromOutside(const QString& path) {
    session_->openFromOutside(filePath(path));
}

void ServerWindow::closeEvent(QCloseEvent* event) {
    if (objectsPanel_) objectsPanel_->close();
    savePosition(SaveRule::Always);
    session_->shutdown();
    event->accept();
}

// Boxes, panel and menus.

void ServerWindow::setBoxText(int box, std::string_view text) {
    if (box >= 1 && box <= 3) boxes_[static_cast<size_t>(box - 1)]->setText(fromSystemText(text));
}

void ServerWindow::setImagePanel(std::string_view path) {
    panel_->setText(fromSystemText(path));
    // The panel may be narrower than a long path.
    panel_->setToolTip(fromSystemText(path));
}

void ServerWindow::showStatusMessage(std::string_view text, std::string_view advice) {
    listenProblem_->setText(fromSystemText(text));
    listenProblem_->setToolTip(fromSystemText(advice.empty() ? text : advice));
    listenProblem_->setVisible(!text.empty());
}

void ServerWindow::setStatusTip(MenuRef item, std::string_view tip) {
    if (QAction* a = menuAction(item)) a->setStatusTip(fromSystemText(tip));
}

// Boxes and dialogs.

void ServerWindow::messageBox(std::string_view title, std::string_view text, BoxIcon icon) {
    showMessageBox(this, title, text, icon);
}

std::optional<std::string> ServerWindow::chooseFile(const FileDialogRequest& request) {
    const auto chosen =
        openFileDialog(this, fromSystemText(request.filter), fromFilePath(request.startFolder));
    if (!chosen) return std::nullopt;
    return filePath(*chosen);
}

bool ServerWindow::openUrl(const std::string& url) {
    return QDesktopServices::openUrl(QUrl(fromSystemText(url)));
}

void ServerWindow::closeWindow() {
    close();
}

}  // namespace brindlecor::server
