// The server's main window, Form1: the address, last visitor and access count boxes Text1..Text3 with their
// labels, the status bar SB with the image path, and the menus, drawn for the server session that holds
// every rule. Boxes and the file dialog are Qt's, with the designed titles, texts and icons.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <array>
#include <map>
#include <memory>

#include "common/settings/settings_store.h"
#include "server/session/server_view.h"
#include "server/session/server_window_session.h"
#include "widgets/action_menu_view.h"
#include "widgets/designed_window.h"

class QAction;

namespace brindlecor::server {

class ObjectsPanel;

class ServerWindow : public DesignedWindow, private ActionMenuView<ServerView> {
    Q_OBJECT

  public:
    explicit ServerWindow(ServeOptions options, QWidget* parent = nullptr);
    ~ServerWindow() override;

    // The start-up: the designed size, the remembered position and the session's own start-up.
    void startup();
    // Opens an image given on the command line or dropped on the window.
    void openFromOutside(const QString& path) override;

    ServerWindowSession& session() { return *session_; }
    // The objects panel, made the first time the Objects command opens it; null before.
    ObjectsPanel* objectsPanel() const { return objectsPanel_; }
    // The Objects command: shows the panel and brings it to the front.
    void showObjectsPanel();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildMenus();
    void buildControls();

    // ServerView.
    void setBoxText(int box, std::string_view text) override;
    void setImagePanel(std::string_view path) override;
    void setStatusTip(MenuRef item, std::string_view tip) override;
    void showStatusMessage(std::string_view text, std::string_view advice) override;
    void messageBox(std::string_view title, std::string_view text, BoxIcon icon) override;
    std::optional<std::string> chooseFile(const FileDialogRequest& request) override;
    bool openUrl(const std::string& url) override;
    void closeWindow() override;

    std::unique_ptr<ServerWindowSession> session_;
    std::array<QLineEdit*, 3> boxes_{};
    QLabel* panel_ = nullptr;
    ObjectsPanel* objectsPanel_ = nullptr;  // deleted before the session, whose bench it watches
    QLabel* listenProblem_ = nullptr;       // beside the image path while the server cannot listen
};

}  // namespace brindlecor::server
