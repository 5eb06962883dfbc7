// Windows: "arp -d" started without a window and not waited for; without the rights for it, it fails
// quietly, as the step is meant to.
#include <windows.h>

#include <string>

#include "builder/system/arp_flush.h"

namespace brindlecor::builder {

void flushArpCache() {
    std::wstring command = L"arp -d ";
    for (const char* c = kArpFlushAddress; *c; ++c) command += static_cast<wchar_t>(*c);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                       &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

}  // namespace brindlecor::builder
