// The builder's menu tree as designed: every item by its designed name, the item arrays (recent files 1-4,
// IP list 1-16) by name and index, and the captions, separators and check marks the window starts with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/session/session_view_types.h"

namespace brindlecor::builder {

enum class Item {
    mnuFile,
    mnuOpenFile,
    mnuPrevFiles,  // 1-4
    mnuExit,
    mnuDownload,
    mnuMakeDefinitions,
    mnuDownloadBrindlecor,
    mnuMakeandDownload,
    mnuConfigure,
    mnuEthernetIPAddress,
    mnuPortDownload,
    mnuDownloadPassword,
    mnuEditorFileDef,
    mnuSilentErrors,
    mnuResetDefaults,
    mnuClearIPlist,
    mnuIPaddress,  // 1-16
    mnuoverride,
    mnuSaveOverrides,
    mnuLoadSavedOverrides,
    mnuDeviceName,
    mnuDefaultIPAddress,
    mnuInitializeP1,
    mnuDHCP,
    mnuAccessPassword,
    mnuMasterPassword,
    mnuApplyOverrides,  // not stored: unchecked at every start
    mnuEditor,
    mnuBrowser,
    mnuCalculator,
    mnuAbout,
    mnuVersion,
};

using MenuRef = brindlecor::MenuRef<Item>;
using MenuLine = brindlecor::MenuLine<Item>;

// The designed name of the item, with the index after an array's name: "mnuOpenFile", "mnuPrevFiles3".
std::string objectName(MenuRef ref);

// The whole tree in order, with the captions the items carry before start-up changes them.
const std::vector<MenuLine>& menuTree();

constexpr int kRecentFileItems = 4;
constexpr int kIpListItems = 16;

}  // namespace brindlecor::builder
