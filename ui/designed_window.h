// What both programs' main windows share: one designed size in the normal state, the position remembered in
// the program's settings ("Top", "Left") with the rules of window_position.h, the menu actions by their
// designed names, files of the program's own kinds dropped on the window, and the Open dialog whose filter
// captions stay as designed while their patterns match either case.
#pragma once

#include <QAction>
#include <QMainWindow>
#include <QSize>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <string_view>

#include "common/settings_store.h"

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

    // Takes the designed size and moves to the remembered position (or the screen's edge).
    void placeAtStartup(QSize designed);
    // Remembers the position on close, unless minimized or at an edge.
    void savePosition();
    void resizeEvent(QResizeEvent* event) override;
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

// The patterns of one "Caption|pattern;pattern" filter pair as Qt name patterns, in both cases; "*.*" is
// every file, with or without an extension.
QStringList filterPatterns(const QString& patterns);

// The designed Open dialog (object name "CommonDialog1") over a filter "Caption|patterns|Caption|patterns";
// the chosen file, or nothing when cancelled. A filter for "*.EXE" lists the executable files.
std::optional<QString> openFileDialog(QWidget* parent, const QString& filter, const QString& startFolder);

}  // namespace brindlecor
