// The builder's main window, Form1: the menu tree, the log window Text1, the status bar SB with its five
// panels and ProgressBar1, drawn for the builder session that holds every rule. Boxes, input boxes and file
// dialogs are Qt's, with the designed titles, texts, icons and buttons.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <map>
#include <memory>
#include <optional>

#include "builder/session/builder_session.h"
#include "builder/session/session_view.h"
#include "builder/window/qt_download_socket.h"
#include "common/settings/settings_store.h"
#include "widgets/action_menu_view.h"
#include "widgets/designed_window.h"
#include "widgets/system_text.h"

class QAction;
class QHBoxLayout;

namespace brindlecor::builder {

class BuilderWindow : public DesignedWindow, private ActionMenuView<SessionView> {
    Q_OBJECT

  public:
    struct Options {
        int localPort = 26000;  // the download socket's local port
    };

    explicit BuilderWindow(Options options, QWidget* parent = nullptr);
    ~BuilderWindow() override;

    // The start-up after the title and the single-instance check: the designed size, the remembered
    // position and the session's own start-up.
    void startup();
    // Opens a file given on the command line or dropped on the window.
    void openFromOutside(const QString& path) override;

    BuilderSession& session() { return *session_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    // A double click, or Enter, on an error line of the log opens the editor at its place; hovering shows
    // the place.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildMenus();
    void buildControls();
    // The progress bar with the Cancel button beside it, which Escape stands for.
    QHBoxLayout* buildProgressRow(QWidget* central);
    // The five panels of SB.
    void buildStatusBar();
    // The progress bar and the Cancel button beside it are there while a download runs; the bar stays while
    // it holds the last page of a download that ended part way.
    void showDownloadControls();

    // SessionView.
    void appendLog(std::string_view text) override;
    void clearLog() override;
    void setLogErrorColours(bool errorColours) override;
    void setLastLogPlace(const SourceLocation& where) override;
    // The place the log's line at that block stands for; null for a line without one.
    const SourceLocation* logPlace(int block) const;
    void setToolTip(MenuRef item, std::string_view tip) override;
    void setPanelText(int panel, std::string_view text) override;
    void setPanelToolTip(int panel, std::string_view toolTip) override;
    void showStatusMessage(std::string_view text) override;
    void setProgressRange(int minimum, int maximum) override;
    void setProgressValue(int value) override;
    std::string inputBox(std::string_view title, std::string_view prompt, std::string_view initial) override;
    std::string passwordBox(std::string_view title, std::string_view prompt,
                            std::string_view initial) override;
    std::string askText(std::string_view title, std::string_view prompt, std::string_view initial,
                        QLineEdit::EchoMode echo);
    void messageBox(std::string_view title, std::string_view text, BoxIcon icon) override;
    Answer askOkCancel(std::string_view title, std::string_view text) override;
    YesNoCancel askYesNoCancel(std::string_view title, std::string_view text) override;
    std::optional<std::string> chooseFile(const FileDialogRequest& request) override;
    bool startProgram(const std::string& program, const std::string& argument) override;
    bool startProgramWith(const std::string& program, const std::vector<std::string>& arguments) override;
    bool openUrl(const std::string& url) override;
    std::string findProgram(const std::string& name) override;
    void closeWindow() override;

    Options options_;
    std::unique_ptr<QtDownloadSocket> socket_;
    std::unique_ptr<BuilderSession> session_;
    QPlainTextEdit* log_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* stop_ = nullptr;
    QLabel* notice_ = nullptr;  // a passing message beside the progress bar
    QTimer noticeTimer_;
    std::array<QLabel*, 5> panels_{};
    QTimer tick_;
    bool errorColours_ = false;
    int lastAppendBlock_ = 0;  // the block where the last text appended to the log began
};

}  // namespace brindlecor::builder
