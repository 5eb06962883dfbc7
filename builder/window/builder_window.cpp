#include "builder/window/builder_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QShortcut>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include "builder/console/console_view.h"
#include "builder/image/wall_clock.h"
#include "builder/system/arp_flush.h"
#include "common/settings/settings_keys.h"
#include "widgets/menu_bar.h"
#include "widgets/message_box.h"
#include "widgets/status_panel.h"

namespace brindlecor::builder {

namespace keys = brindlecor::settings;

namespace {

// The size the window starts with; the log takes what the menus and panels leave, at any size.
constexpr QSize kDesignedSize(760, 480);
constexpr int kTickMs = 250;
constexpr int kStatusMessageMs = 5000;

const QColor kErrorBackground(0, 0, 255);
const QColor kErrorText(255, 255, 0);

// The place in a source file that a line of the log stands for, kept with the line itself.
class LogPlace : public QTextBlockUserData {
  public:
    explicit LogPlace(SourceLocation where) : where(std::move(where)) {}
    SourceLocation where;
};

}  // namespace

BuilderWindow::BuilderWindow(Options options, QWidget* parent)
    : DesignedWindow(keys::kBuilderApplication, {QStringLiteral("kvd"), QStringLiteral("kvb")}, parent),
      ActionMenuView(this),
      options_(options) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(fromSystemText(kWindowTitle));
    buildMenus();
    buildControls();

    static const SystemWallClock clock;
    socket_ = std::make_unique<QtDownloadSocket>(
        [this](std::span<const uint8_t> datagram, const DatagramSource& from) {
            session_->onDatagram(datagram, from);
            showDownloadControls();
        });
    BuilderSession::Platform platform;
    platform.clock = &clock;
    platform.seconds = wallClockSeconds;
    platform.flushArpCache = flushArpCache;
    platform.localPort = options_.localPort;
    platform.programFolder = "/usr/bin";
    platform.homeFolder = filePath(QDir::homePath());
    session_ =
        std::make_unique<BuilderSession>(static_cast<SessionView&>(*this), settings_, *socket_, platform);

    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, [this] {
        if (session_->downloading()) session_->onTick();
        showDownloadControls();
    });
    tick_.start();
}

BuilderWindow::~BuilderWindow() = default;

void BuilderWindow::buildMenus() {
    buildMenuBar(
        *this, menuTree(), fromSystemText,
        [](const MenuRef& ref) { return fromSystemText(builder::objectName(ref)); }, actions_,
        [this](const MenuRef& ref) {
            session_->trigger(ref);
            showDownloadControls();
        },
        [](const MenuLine&, QMenu*) {});
    // Shortcuts beside the designed access keys; the captions stay as they are.
    menuAction({Item::mnuOpenFile})->setShortcut(QKeySequence::Open);
    menuAction({Item::mnuExit})->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    menuAction({Item::mnuMakeDefinitions})->setShortcut(QKeySequence(Qt::Key_F7));
    menuAction({Item::mnuMakeandDownload})->setShortcut(QKeySequence(Qt::Key_F5));
}

void BuilderWindow::buildControls() {
    menuBar()->installEventFilter(this);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    log_ = new QPlainTextEdit(central);
    log_->setObjectName(QStringLiteral("Text1"));
    log_->setAccessibleName(QStringLiteral("Log"));
    log_->setReadOnly(true);
    // A long line (a path, an error's text) wraps at the window's edge, within a word if it must, rather
    // than hide its end beyond a scroll bar.
    log_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    log_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    log_->installEventFilter(this);
    log_->viewport()->installEventFilter(this);
    layout->addWidget(log_, 1);

    layout->addLayout(buildProgressRow(central));
    setCentralWidget(central);

    buildStatusBar();
    setLogErrorColours(false);
}

QHBoxLayout* BuilderWindow::buildProgressRow(QWidget* central) {
    progress_ = new QProgressBar(central);
    progress_->setObjectName(QStringLiteral("ProgressBar1"));
    progress_->setAccessibleName(QStringLiteral("Download Progress"));
    progress_->setTextVisible(false);
    progress_->setRange(0, 1);
    progress_->setValue(0);
    stop_ = new QPushButton(QStringLiteral("Cancel"), central);
    stop_->setObjectName(QStringLiteral("StopDownload"));
    // Named by its caption, as it reads; what it does is its description.
    stop_->setAccessibleDescription(QStringLiteral("Stops the download (Escape)"));
    stop_->setToolTip(QStringLiteral("Stop the download (Escape)"));
    stop_->setFocusPolicy(Qt::TabFocus);
    stop_->hide();
    progress_->hide();
    // What the window says for a moment beside the download's progress, which it leaves in sight, and
    // beside the panels, which it leaves as they are (a status bar message would cover them).
    notice_ = new QLabel(central);
    notice_->setObjectName(QStringLiteral("Notice"));
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->hide();
    noticeTimer_.setSingleShot(true);
    noticeTimer_.setInterval(kStatusMessageMs);
    connect(&noticeTimer_, &QTimer::timeout, notice_, [this] {
        notice_->clear();
        notice_->hide();
    });
    auto* progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->addWidget(progress_, 1);
    progressRow->addWidget(notice_, 2);
    progressRow->addWidget(stop_);
    const auto stop = [this] {
        session_->stopDownload();
        showDownloadControls();
    };
    connect(stop_, &QPushButton::clicked, this, stop);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName(QStringLiteral("EscapeStopsDownload"));
    connect(escape, &QShortcut::activated, this, stop);
    return progressRow;
}

void BuilderWindow::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("SB"));
    bar->setSizeGripEnabled(false);
    // The two files share what the three short panels leave; those are as wide as their widest texts.
    using Fit = StatusPanel::Fit;
    const struct {
        Fit fit;
        QStringList widest;
        int stretch;
    } layout5[5] = {
        {Fit::Path, {}, 1},
        {Fit::Path, {}, 1},
        {Fit::Widest, {QStringLiteral("Errors")}, 0},
        {Fit::Widest, {QStringLiteral("255.255.255.255:65535")}, 0},
        {Fit::Widest,
         {QStringLiteral("Download OK"), QStringLiteral("Download Stopped"), QStringLiteral("Verify: FFh"),
          QStringLiteral("Erase:FFh"), QStringLiteral("Prog: FFh")},
         0},
    };
    for (int i = 0; i < 5; ++i) {
        auto* panel = new StatusPanel(layout5[i].fit, layout5[i].widest, bar);
        panel->setObjectName(QStringLiteral("SBPanel%1").arg(i + 1));
        bar->addWidget(panel, layout5[i].stretch);
        panels_[static_cast<size_t>(i)] = panel;
    }
}

void BuilderWindow::startup() {
    placeAtStartup(kDesignedSize);
    session_->startup();
}

void BuilderWindow::openFromOutside(const QString& path) {
    session_->openFromOutside(filePath(path));
}

void BuilderWindow::showDownloadControls() {
    const bool running = session_->downloading();
    stop_->setVisible(running);
    // Idle and empty, the bar would look like a text field without a label; one that stopped part way
    // keeps showing how far it came.
    progress_->setVisible(running || progress_->value() > progress_->minimum());
}

void BuilderWindow::closeEvent(QCloseEvent* event) {
    // Quitting in the middle would leave the device half-programmed without a word.
    if (!session_->confirmClose()) {
        event->ignore();
        return;
    }
    showDownloadControls();
    savePosition(SaveRule::InsideEdges);
    tick_.stop();
    event->accept();
}

// The log window.

void BuilderWindow::appendLog(std::string_view text) {
    QString s = fromSystemText(text);
    s.remove(QLatin1Char('\r'));
    QTextCharFormat format;
    format.setForeground(errorColours_ ? kErrorText : QColor(Qt::black));
    format.setBackground(errorColours_ ? kErrorBackground : QColor(Qt::white));
    QTextCursor end(log_->document());
    end.movePosition(QTextCursor::End);
    lastAppendBlock_ = end.blockNumber();
    end.insertText(s, format);
    log_->setTextCursor(end);
    log_->ensureCursorVisible();
}

void BuilderWindow::clearLog() {
    log_->clear();
    lastAppendBlock_ = 0;
}

void BuilderWindow::setLastLogPlace(const SourceLocation& where) {
    // An error's text may run over several lines; each of them stands for the place. The last block is
    // the empty one after the line end.
    QTextDocument* document = log_->document();
    const int last = document->blockCount() - 2;
    for (int b = lastAppendBlock_; b <= last; ++b) {
        QTextBlock block = document->findBlockByNumber(b);
        block.setUserData(new LogPlace(where));
    }
}

const SourceLocation* BuilderWindow::logPlace(int block) const {
    const auto* place = dynamic_cast<LogPlace*>(log_->document()->findBlockByNumber(block).userData());
    return place ? &place->where : nullptr;
}

bool BuilderWindow::eventFilter(QObject* watched, QEvent* event) {
    // Qt's menu bar shows no tool tips of its own; a command with one says on hover why it is greyed.
    if (watched == menuBar() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QAction* a = menuBar()->actionAt(help->pos());
        if (a && !a->statusTip().isEmpty())
            QToolTip::showText(help->globalPos(), a->toolTip(), menuBar());
        else
            QToolTip::hideText();
        return true;
    }
    const auto placeAt = [this](const QPoint& at) {
        return logPlace(log_->cursorForPosition(at).blockNumber());
    };
    if (watched == log_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        if (const SourceLocation* where = placeAt(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            session_->openEditorAt(*where);
            return true;
        }
    } else if (watched == log_->viewport() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const SourceLocation* where = placeAt(help->pos()))
            QToolTip::showText(help->globalPos(), fromFilePath(sourcePlace(*where)), log_->viewport());
        else
            QToolTip::hideText();
        return true;
    } else if (watched == log_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (const SourceLocation* where = logPlace(log_->textCursor().blockNumber())) {
                session_->openEditorAt(*where);
                return true;
            }
        }
    }
    return DesignedWindow::eventFilter(watched, event);
}

void BuilderWindow::setLogErrorColours(bool errorColours) {
    errorColours_ = errorColours;
    const QColor background = errorColours ? kErrorBackground : QColor(Qt::white);
    const QColor text = errorColours ? kErrorText : QColor(Qt::black);
    QPalette palette = log_->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, background);
        palette.setColor(group, QPalette::Text, text);
    }
    log_->setPalette(palette);
    // The text carries the colours too, so that what reads the log's text attributes sees them.
    QTextCharFormat format;
    format.setForeground(text);
    format.setBackground(background);
    QTextCursor all(log_->document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(format);
}

// Menus and panels.

void BuilderWindow::setToolTip(MenuRef item, std::string_view tip) {
    QAction* a = menuAction(item);
    if (!a) return;
    // The status bar shows the status tip while the pointer is on the item, the tool tip comes on hover.
    a->setToolTip(fromSystemText(tip));
    a->setStatusTip(fromSystemText(tip));
}

void BuilderWindow::setPanelText(int panel, std::string_view text) {
    if (panel >= 1 && panel <= 5) panels_[static_cast<size_t>(panel - 1)]->setText(fromSystemText(text));
}

void BuilderWindow::setPanelToolTip(int panel, std::string_view toolTip) {
    if (panel >= 1 && panel <= 5)
        panels_[static_cast<size_t>(panel - 1)]->setToolTip(fromSystemText(toolTip));
}

void BuilderWindow::showStatusMessage(std::string_view text) {
    notice_->setText(fromSystemText(text));
    notice_->setVisible(!text.empty());
    noticeTimer_.start();
}

void BuilderWindow::setProgressRange(int minimum, int maximum) {
    // A range without pages would make Qt's bar run as a busy indicator.
    progress_->setRange(minimum, std::max(maximum, minimum + 1));
}

void BuilderWindow::setProgressValue(int value) {
    progress_->setValue(value);
}

// Boxes and dialogs.

std::string BuilderWindow::inputBox(std::string_view title, std::string_view prompt,
                                    std::string_view initial) {
    return askText(title, prompt, initial, QLineEdit::Normal);
}

std::string BuilderWindow::passwordBox(std::string_view title, std::string_view prompt,
                                       std::string_view initial) {
    return askText(title, prompt, initial, QLineEdit::Password);
}

std::string BuilderWindow::askText(std::string_view title, std::string_view prompt, std::string_view initial,
                                   QLineEdit::EchoMode echo) {
    QInputDialog dialog(this);
    dialog.setTextEchoMode(echo);
    dialog.setWindowTitle(fromSystemText(title));
    // The label is the field's buddy, so a single "&" would mark an access key: "(Hex entered as &Hxx)"
    // must read as it stands.
    dialog.setLabelText(boxText(captionData(prompt)));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(fromSystemText(initial));
    if (dialog.exec() != QDialog::Accepted) return {};
    return toSystemText(dialog.textValue());
}

void BuilderWindow::messageBox(std::string_view title, std::string_view text, BoxIcon icon) {
    showMessageBox(this, title, text, icon);
}

Answer BuilderWindow::askOkCancel(std::string_view title, std::string_view text) {
    const int answer = execMessageBox(this, QMessageBox::Warning, title, text,
                                      QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    return answer == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

YesNoCancel BuilderWindow::askYesNoCancel(std::string_view title, std::string_view text) {
    switch (execMessageBox(this, QMessageBox::NoIcon, title, text,
                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
        case QMessageBox::Yes:
            return YesNoCancel::Yes;
        case QMessageBox::No:
            return YesNoCancel::No;
        default:
            return YesNoCancel::Cancel;
    }
}

std::optional<std::string> BuilderWindow::chooseFile(const FileDialogRequest& request) {
    const auto chosen =
        openFileDialog(this, fromSystemText(request.filter), fromFilePath(request.startFolder));
    if (!chosen) return std::nullopt;
    return filePath(*chosen);
}

bool BuilderWindow::startProgram(const std::string& program, const std::string& argument) {
    QStringList arguments;
    if (!argument.empty()) arguments << fromFilePath(argument);
    return QProcess::startDetached(fromFilePath(program), arguments);
}

bool BuilderWindow::startProgramWith(const std::string& program, const std::vector<std::string>& arguments) {
    QStringList list;
    for (const std::string& argument : arguments) list << fromFilePath(argument);
    return QProcess::startDetached(fromFilePath(program), list);
}

bool BuilderWindow::openUrl(const std::string& url) {
    return QDesktopServices::openUrl(QUrl(fromSystemText(url)));
}

std::string BuilderWindow::findProgram(const std::string& name) {
    return filePath(QStandardPaths::findExecutable(fromFilePath(name)));
}

void BuilderWindow::closeWindow() {
    close();
}

}  // namespace brindlecor::builder
