// What both programs' main windows share: their icon, the designed size to start with (the size the user
// gave it last, when it was closed in its normal state: "Width", "Height"), the position remembered in the
// program's settings ("Top", "Left") with the rules of window_position.h, the menu actions by their
// designed names, files of the program's own kinds dropped on the window, and the Open dialog whose filter
// captions stay as designed while their patterns match either case.
#pragma once

#include <QAction>
#include <QIcon>
#include <QMainWindow>
#include <QSize>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <string_view>

#include "common/settings/settings_store.h"

class QMimeData;

namespace brindlecor {

class DesignedWindow : public QMainWindow {
    Q_OBJECT

  public:
    QSize designedSize() const { return designed_; }
    // The menu or command of this designed name ("mnuOpenFile", "mnuCOMM3"); null when there is none.
    QAction* action(const QString& objectName) const;
    // Opens a file given on the command line or dropped on the window.
    virtual void openFromOutside(const QString& path) = 0;

  protected:
    // A single local file whose suffix is one of droppedSuffixes (lower case; any case matches) may be
    // dropped on the window, and is opened as if given on the command line.
    DesignedWindow(std::string_view application, QStringList droppedSuffixes, QWidget* parent);

    // Which closing positions are saved: the builder's rule keeps the one saved before when the window is
    // minimized or at the screen's top or left edge; the server saves it on every exit.
    enum class SaveRule { InsideEdges, Always };

    // Takes the remembered size (else the designed one), and moves to the remembered position (or the
    // screen's edge). The window may be made smaller down to two thirds of the designed size, or to the
    // smallest size that shows every menu caption and every control at its smallest, when that is more.
    void placeAtStartup(QSize designed);
    // The width the menu bar needs to show every caption on one line.
    int menuBarWidth() const;
    // Remembers the position on close by the rule, and the size when the window is in its normal state.
    void savePosition(SaveRule rule);
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    SettingsStore settings_;
    std::map<QString, QAction*> actions_;  // every menu and command under its designed name

  private:
    // The local file of a drop that the window takes, or an empty text.
    QString droppedFile(const QMimeData* data) const;

    QSize designed_;
    QStringList droppedSuffixes_;
};

// The icon of a program ("tamarquill", "brindlecorpc") in every size the project draws it in.
QIcon programIcon(const QString& program);

// The patterns of one "Caption|pattern;pattern" filter pair as Qt name patterns, in both cases; "*.*" is
// every file, with or without an extension.
QStringList filterPatterns(const QString& patterns);

// The designed Open dialog (object name "CommonDialog1") over a filter "Caption|patterns|Caption|patterns";
// the chosen file, or nothing when cancelled. A filter for "*.EXE" lists the executable files.
std::optional<QString> openFileDialog(QWidget* parent, const QString& filter, const QString& startFolder);

}  // namespace brindlecor
