/*
 * Starts a system tool that drops the ARP entry for kArpFlushAddress, with its standard streams on
 * /dev/null, and does not wait for it.
 */
#include "builder/system/arp_flush.h"

#include <fcntl.h>
#include <spawn.h>

#include <initializer_list>

extern char** environ;

namespace brindlecor::builder {

void flushArpCache() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    const char* arp[] = {"arp", "-d", kArpFlushAddress, nullptr};
    const char* ip[] = {"ip", "neigh", "flush", "to", kArpFlushAddress, nullptr};
    // posix_spawnp searches PATH. ip is tried only when arp cannot be started at all, not when arp
    // runs and fails.
    for (const char** command : {arp, ip}) {
        pid_t pid = -1;
        if (posix_spawnp(&pid, command[0], &actions, nullptr, const_cast<char* const*>(command), environ) ==
            0)
            break;  // not waited for; it ends on its own and is reaped at exit
    }
    posix_spawn_file_actions_destroy(&actions);
}

}  // namespace brindlecor::builder
