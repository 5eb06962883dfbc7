// The server window's menu tree as designed: every item by its designed name, the item arrays (recent
// images 1-4, COM1-COM4) by name and index, and the captions and check marks the window starts with.
#pragma once

#include <string>
#include <vector>

#include "common/session/session_view_types.h"

namespace brindlecor::server {

enum class Item {
    mnuFile,
    mnuOpen,
    mnuPrevFiles,  // 1-4
    mnuExit,
    mnuBrowser,
    mnuCOMMs,
    mnuCOMM,  // 1-4
    mnuReload,
    mnuAbout,
    mnuVersion,
};

using MenuRef = brindlecor::MenuRef<Item>;
using MenuLine = brindlecor::MenuLine<Item>;

// The designed name of the item, with the index after an array's name: "mnuOpen", "mnuCOMM3".
std::string objectName(MenuRef ref);

// The whole tree in order, with the captions the items carry before start-up changes them.
const std::vector<MenuLine>& menuTree();

constexpr int kRecentImageItems = 4;
constexpr int kCommItems = 4;

}  // namespace brindlecor::server
