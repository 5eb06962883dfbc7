// What the builder's session shows and asks through its window: beside what both programs' windows do
// (window_view.h), the log, the status bar panels, input boxes and questions, and the programs it starts. The
// Qt window implements it; tests implement it with a recorder that answers from a script.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/download/download_view.h"
#include "builder/log/build_log.h"
#include "builder/session/builder_menu.h"
#include "common/session/session_view_types.h"
#include "common/session/window_view.h"

namespace brindlecor::builder {

class SessionView : public WindowView<Item> {
  public:
    // Status bar panels, numbered from 1.
    enum Panel : int { kDefinitionsPanel = 1, kSiteFilePanel, kErrorPanel, kTargetPanel, kDownloadPanel };

    // The log window: text appended as it stands (line ends included) with the caret moved to its end, and
    // its colours: black on white, or yellow (255,255,0) on blue (0,0,255) after an error.
    virtual void appendLog(std::string_view text) = 0;
    virtual void clearLog() = 0;
    virtual void setLogErrorColours(bool errorColours) = 0;
    // The error line just appended stands for this place of a source file; the window opens the editor
    // there on request (openEditorAt).
    virtual void setLastLogPlace(const SourceLocation& /*where*/) {}

    // The tool tip of a menu item (why it is greyed); an empty text takes it away.
    virtual void setToolTip(MenuRef /*item*/, std::string_view /*tip*/) {}
    virtual void setPanelText(int panel, std::string_view text) = 0;
    virtual void setPanelToolTip(int panel, std::string_view toolTip) = 0;
    // A passing message in the status bar that no panel is designed for; it goes away by itself.
    virtual void showStatusMessage(std::string_view /*text*/) {}
    virtual void setProgressRange(int minimum, int maximum) = 0;
    virtual void setProgressValue(int value) = 0;

    // An input box; Cancel answers an empty text.
    virtual std::string inputBox(std::string_view title, std::string_view prompt,
                                 std::string_view initial) = 0;
    // The same for a password: what is typed (and the initial text) is not shown, nor given to screen
    // readers.
    virtual std::string passwordBox(std::string_view title, std::string_view prompt,
                                    std::string_view initial) {
        return inputBox(title, prompt, initial);
    }
    // A box with the exclamation icon and the buttons OK and Cancel.
    virtual Answer askOkCancel(std::string_view title, std::string_view text) = 0;
    // A box without an icon and the buttons Yes, No and Cancel.
    virtual YesNoCancel askYesNoCancel(std::string_view title, std::string_view text) = 0;

    // Starts a program without waiting for it; false when it could not be started.
    virtual bool startProgram(const std::string& program, const std::string& argument) = 0;
    // The same with several arguments (the last one a file).
    virtual bool startProgramWith(const std::string& program, const std::vector<std::string>& arguments) {
        return startProgram(program, arguments.empty() ? std::string() : arguments.back());
    }
    // The full path of a program found on the PATH, empty when there is none.
    virtual std::string findProgram(const std::string& name) = 0;
};

}  // namespace brindlecor::builder
